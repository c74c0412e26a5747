// The service's pure rules: pricing against known answers, the catalogue sets against the
// checks the hub applies to a live catalogue, and the input rules.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "account_rules.hpp"
#include "catalog.hpp"
#include "connection_deadlines.hpp"
#include "credential_throttle.hpp"
#include "download_pace.hpp"
#include "hashing_budget.hpp"
#include "json_document.hpp"
#include "order_rules.hpp"
#include "pricing.hpp"
#include "request_head.hpp"
#include "request_log.hpp"

namespace quenlari::service {
namespace {

TEST(ServicePricing, MatchesTheHubsKnownAnswers) {
  EXPECT_EQ(discount_price(2287, 20), 1830u);
  EXPECT_EQ(discount_price(1522, 0), 1522u);
  EXPECT_EQ(discount_price(1, 99), 1u);
  EXPECT_EQ(discount_price(101, 50), 51u);  // 50.5 rounds up

  // Three programs at 761, 761 and 1068 with 2 → 0 % and 3 → 20 %: a 25 % set must state 1943.
  Catalog catalog = *catalog_set("builtin-like");
  ASSERT_EQ(discount_reach(catalog), 3u);
  const Preset preset{"Три", {"photo", "vector", "video"}, 0, PresetMode::percent, 25};
  EXPECT_EQ(offer_price(catalog, preset), std::optional<std::uint64_t>(1943));
  // A fourth program cannot be priced with these discounts.
  EXPECT_FALSE(quote_set(catalog, {"pdf", "photo", "vector", "video"}));
}

TEST(ServicePricing, QuoteTakesACheaperReadyMadeSetButNeverForTheWholeSuite) {
  Catalog catalog = *catalog_set("default");
  const auto office = quote_set(catalog, {"pdf", "sheets", "slides", "text"});
  ASSERT_TRUE(office);
  EXPECT_EQ(office->separate_total, 1620u);
  EXPECT_EQ(office->total, 990u);
  EXPECT_EQ(office->offer_name, std::optional<std::string>("Офис"));
  std::vector<std::string> all = product_ids();
  std::sort(all.begin(), all.end());
  const auto suite = quote_set(catalog, all);
  ASSERT_TRUE(suite);
  EXPECT_TRUE(suite->whole_suite);
  EXPECT_EQ(suite->total, catalog.bundle.price);
}

// The acceptance rules a hub applies to a live catalogue, stated independently of the code
// that built the sets: any breach makes the hub fall back to its built-in prices.
std::vector<std::string> acceptance_breaches(const Catalog& served) {
  std::vector<std::string> breaches;
  const auto in_range = [](std::uint64_t price) { return price >= 1 && price <= 10'000'000; };
  if (served.bundle.id != "all" || !in_range(served.bundle.price)) breaches.push_back("bundle");
  if (served.products.size() != 16) breaches.push_back("product count");
  for (const auto& id : product_ids()) {
    const Product* product = served.find(id);
    if (product == nullptr || !in_range(product->price)) breaches.push_back("product " + id);
  }
  if (served.discounts) {
    for (const auto& [count, percent] : *served.discounts) {
      if (percent > 99) breaches.push_back("discount " + std::to_string(count));
    }
  }
  if (served.offers.size() > 24) breaches.push_back("too many offers");
  Catalog accepted = served;
  accepted.offers.clear();
  std::set<std::vector<std::string>> seen;
  for (const auto& offer : served.offers) {
    std::vector<std::string> ids = offer.products;
    std::sort(ids.begin(), ids.end());
    const bool distinct = std::adjacent_find(ids.begin(), ids.end()) == ids.end();
    if (!distinct || ids.size() < 2 || ids.size() >= 16 || ids != offer.products)
      breaches.push_back("ids " + offer.name);
    const auto name_size = code_points(offer.name);
    if (!name_size || *name_size > 64 || trim_ascii(offer.name).empty()) breaches.push_back("name " + offer.name);
    if (!seen.insert(ids).second) breaches.push_back("repeated " + offer.name);
    Preset sorted = offer;
    sorted.products = ids;
    if (offer_price(accepted, sorted) != std::optional<std::uint64_t>(offer.price))
      breaches.push_back("price " + offer.name);
    accepted.offers.push_back(sorted);
  }
  return breaches;
}

TEST(ServiceCatalog, EverySetPassesTheHubsAcceptanceChecks) {
  for (const auto& name : catalog_set_names()) {
    const auto catalog = catalog_set(name);
    ASSERT_TRUE(catalog) << name;
    EXPECT_EQ(acceptance_breaches(*catalog), std::vector<std::string>()) << name;
  }
  EXPECT_FALSE(catalog_set("nonexistent"));
}

TEST(ServiceCatalog, DefaultDiscountsCoverEverySetSizeAndOffersExist) {
  const auto catalog = *catalog_set("default");
  EXPECT_EQ(discount_reach(catalog), 16u);
  EXPECT_GE(catalog.offers.size(), 3u);
  EXPECT_EQ(product_ids().size(), 16u);
  EXPECT_FALSE(catalog_set("no-offers")->offers.size());
}

TEST(ServiceRules, LoginPasswordTokenAndVersionForms) {
  EXPECT_TRUE(valid_login("abc"));
  EXPECT_TRUE(valid_login(std::string(64, 'a')));
  EXPECT_TRUE(valid_login("Qn-upper.case_ok"));
  for (const std::string& bad :
       {std::string("ab"), std::string(65, 'a'), std::string("1abc"), std::string("_abc"), std::string("a b"),
        std::string("qn-x1"), std::string("suite-x"), std::string("aж")}) {
    EXPECT_FALSE(valid_login(bad)) << bad;
  }
  EXPECT_TRUE(valid_password("жжжжжжжжжжжж"));  // 12 code points, 24 bytes
  EXPECT_FALSE(valid_password("elevenchars"));
  EXPECT_FALSE(valid_password(std::string(257, 'x')));
  EXPECT_FALSE(valid_password("abcdefghijk\xC0\x80"));  // an overlong encoding is not UTF-8

  const std::string body(43, 'A');
  EXPECT_TRUE(valid_token_form("qn_" + body, "qn_"));
  EXPECT_FALSE(valid_token_form("qn_" + body + "A", "qn_"));
  EXPECT_FALSE(valid_token_form("qn_" + std::string(42, 'A') + "=", "qn_"));

  for (const char* good : {"1.0.0", "0.9.0-beta.2", "1.2.3+build.7", "10.20.30-rc.1+x"})
    EXPECT_TRUE(valid_semver(good)) << good;
  for (const char* bad : {"1.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "v1.0.0", "1.0.0 "}) {
    EXPECT_FALSE(valid_semver(bad)) << bad;
  }
}

TEST(ServiceOrders, BodiesArePricedOrRefusedWithTheRightCode) {
  const Catalog catalog = *catalog_set("default");
  const std::string id = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string body;
    Refusal refusal;  // status 0: accepted
  };
  const std::vector<Case> cases = {
      {R"({"product":"photo","request_id":")" + id + R"("})", {0, ""}},
      {R"({"expected_price":790,"product":"photo","request_id":")" + id + R"("})", {0, ""}},
      {R"({"expected_price":791,"product":"photo","request_id":")" + id + R"("})", {409, "price_changed"}},
      {R"({"expected_price":7490,"product":"all","request_id":")" + id + R"("})", {0, ""}},
      {R"({"product":"nothing","request_id":")" + id + R"("})", {400, "unknown_product"}},
      {R"({"product":"photo","request_id":"ABC"})", {400, "invalid_request_id"}},
      {R"({"expected_price":-1,"product":"photo","request_id":")" + id + R"("})", {400, "invalid_expected_price"}},
      {R"({"expected_price":1501,"products":["photo","vector"],"request_id":")" + id + R"("})", {0, ""}},
      {R"({"expected_price":1501,"products":["vector","photo"],"request_id":")" + id + R"("})",
       {400, "products_not_sorted"}},
      {R"({"expected_price":1501,"products":["photo","photo"],"request_id":")" + id + R"("})",
       {400, "products_not_sorted"}},
      {R"({"expected_price":790,"products":["photo"],"request_id":")" + id + R"("})", {400, "set_too_small"}},
      {R"({"expected_price":1500,"products":["photo","vector"],"request_id":")" + id + R"("})",
       {409, "price_changed"}},
      {R"({"products":["photo","vector"],"request_id":")" + id + R"("})", {400, "invalid_expected_price"}},
      {R"({"expected_price":1,"product":"photo","products":["photo","vector"],"request_id":")" + id + R"("})",
       {400, "product_or_products_required"}},
      {"[1,2]", {400, "invalid_json"}},
  };
  for (const auto& c : cases) {
    auto request = parse_order_body(c.body);
    auto priced = request ? price_order(catalog, *request) : std::unexpected(request.error());
    if (c.refusal.status == 0) {
      EXPECT_TRUE(priced) << c.body << " → " << (priced ? "" : priced.error().error);
    } else {
      const Refusal got = priced ? Refusal{0, "accepted"} : priced.error();
      EXPECT_EQ(got, c.refusal) << c.body;
    }
  }
  // The thirteen dearest programs cost more than the whole suite.
  std::vector<std::string> dear = product_ids();
  std::erase_if(dear, [](const std::string& p) { return p == "pdf" || p == "text" || p == "slides"; });
  std::sort(dear.begin(), dear.end());
  const auto quote = quote_set(catalog, dear);
  ASSERT_TRUE(quote);
  OrderRequest request{id, true, "", dear, quote->total};
  const auto priced = price_order(catalog, request);
  ASSERT_FALSE(priced);
  EXPECT_EQ(priced.error(), (Refusal{409, "bundle_better"}));
}

TEST(ServiceJson, RepeatedKeysNulAndByteOrderMarkMakeADocumentUnreadable) {
  struct Case {
    std::string text;
    bool readable;
  };
  const std::vector<Case> cases = {
      {R"({"login":"a","password":"b"})", true},
      {R"({"a":{"k":1},"b":{"k":2}})", true},  // the same key in different objects
      {R"({"login":"a","login":"b"})", false},
      {R"({"a":1,"\u0061":2})", false},  // equal once unescaped
      {R"({"outer":[{"k":1,"k":1}]})", false},
      {std::string("{\"a\":1}\0{\"a\":2}", 15), false},
      {"\xEF\xBB\xBF{}", false},
      {"{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json_strictly(c.text).has_value(), c.readable) << c.text;
}

TEST(ServiceLog, ClientBytesCannotBreakALineAndTheLineShowsWhatCame) {
  EXPECT_EQ(escaped_for_log("/v2/catalog"), "/v2/catalog");
  EXPECT_EQ(escaped_for_log("/v2/\nGET /x 200\r"), "/v2/\\x0aGET\\x20/x\\x20200\\x0d");
  EXPECT_EQ(escaped_for_log(std::string("\\\x00\x7F\xD0%", 5)), "\\x5c\\x00\\x7f\\xd0%");
  const auto line = [](std::string target) { return request_log_line({"GET", std::move(target), "HTTP/1.1"}, 404); };
  // An encoded NUL and an encoded "%00" are told apart, before and after decoding.
  EXPECT_EQ(line("/v2/catalog%00"), "GET /v2/catalog\\x00 404 (GET /v2/catalog%00 HTTP/1.1)\n");
  EXPECT_EQ(line("/v2/catalog%2500"), "GET /v2/catalog%00 404 (GET /v2/catalog%2500 HTTP/1.1)\n");
  EXPECT_EQ(line(std::string("/v2/catalog\0/x", 14)),
            "GET /v2/catalog\\x00/x 404 (GET /v2/catalog\\x00/x HTTP/1.1)\n");
  EXPECT_EQ(line("/a%20b?c=%0A"), "GET /a\\x20b 404 (GET /a%20b?c=%0A HTTP/1.1)\n");
  EXPECT_EQ(decoded_path("/%4a%4A%zz%4"), "/JJ%zz%4");
}

// One attempt judged at once: reserved, then settled as the credentials turn out.
std::optional<int> attempt(CredentialThrottle& throttle, Attempt kind, const std::string& address,
                           const std::string& login, bool right, double now) {
  auto reserved = throttle.reserve(kind, address, login, now);
  if (const int* wait = std::get_if<int>(&reserved)) return *wait;
  auto& reservation = std::get<CredentialThrottle::Reservation>(reserved);
  if (right) {
    reservation.succeeded(now);
  } else {
    reservation.failed();
  }
  return std::nullopt;
}

ThrottleRules small_rules() {
  ThrottleRules rules;
  rules.failures_per_pair = {3, 0.5};
  rules.failures_per_address = {5, 0.5};
  rules.failures_per_login = {4, 0.5};
  rules.registrations_per_address = {2, 1};
  return rules;
}

TEST(ServiceThrottle, StrangersCannotHoldBackTheOwnerAtAnAddressKnownForTheLogin) {
  CredentialThrottle throttle(small_rules());
  EXPECT_FALSE(attempt(throttle, Attempt::sign_in, "10.0.0.1", "anna", true, 0));  // anna's own address
  // Strangers guess from many addresses until the login is spent for addresses new to it.
  int refused = 0;
  for (int i = 0; i < 20; ++i) {
    if (attempt(throttle, Attempt::sign_in, "10.1.0." + std::to_string(i), "anna", false, 0)) ++refused;
  }
  EXPECT_EQ(refused, 16);
  EXPECT_EQ(attempt(throttle, Attempt::sign_in, "10.2.0.1", "anna", true, 0), 2);  // one back in 2 s
  EXPECT_FALSE(attempt(throttle, Attempt::sign_in, "10.0.0.1", "anna", true, 0));
  // Reset keeps an allowance of its own.
  EXPECT_FALSE(attempt(throttle, Attempt::reset, "10.2.0.1", "anna", false, 0));
  EXPECT_FALSE(attempt(throttle, Attempt::sign_in, "10.2.0.1", "anna", true, 2.0));

  // The owner's own mistakes still count, per pair: three, then one each 2 s.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(attempt(throttle, Attempt::sign_in, "10.0.0.1", "anna", false, 2.0)) << i;
  EXPECT_EQ(attempt(throttle, Attempt::sign_in, "10.0.0.1", "anna", true, 2.0), 2);
  // An address is spent by failures at any login, a login that cannot exist included (empty).
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(attempt(throttle, Attempt::sign_in, "10.3.0.1", "boris", false, 2.0));
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(attempt(throttle, Attempt::sign_in, "10.3.0.1", "", false, 2.0));
  EXPECT_TRUE(attempt(throttle, Attempt::sign_in, "10.3.0.1", "vera", true, 2.0));
  EXPECT_FALSE(attempt(throttle, Attempt::sign_in, "10.3.0.2", "vera", true, 2.0));

  EXPECT_FALSE(throttle.take_registration("10.0.0.1", 0));
  EXPECT_FALSE(throttle.take_registration("10.0.0.1", 0));
  EXPECT_EQ(throttle.take_registration("10.0.0.1", 0), 1);
  EXPECT_FALSE(throttle.take_registration("10.0.0.1", 1.0));
  throttle.give_back_registration("10.0.0.1", 1.0);  // no hashing turn came: never made
  EXPECT_FALSE(throttle.take_registration("10.0.0.1", 1.0));
  EXPECT_EQ(throttle.take_registration("10.0.0.1", 1.0), 1);
}

TEST(ServiceThrottle, AllowanceIsReservedBeforeTheJudgementAndGivenBackWhenNoneWasMade) {
  CredentialThrottle throttle(small_rules());
  std::vector<CredentialThrottle::Reservation> in_flight;
  for (int i = 0; i < 3; ++i) {
    auto reserved = throttle.reserve(Attempt::reset, "10.0.0.1", "anna", 0);
    ASSERT_TRUE(std::holds_alternative<CredentialThrottle::Reservation>(reserved)) << i;
    in_flight.push_back(std::move(std::get<CredentialThrottle::Reservation>(reserved)));
  }
  // Three guesses still being hashed hold the whole allowance of the pair.
  EXPECT_TRUE(std::holds_alternative<int>(throttle.reserve(Attempt::reset, "10.0.0.1", "anna", 0)));
  in_flight.pop_back();  // never judged (no turn to hash, say): given back
  EXPECT_FALSE(attempt(throttle, Attempt::reset, "10.0.0.1", "anna", false, 0));
  EXPECT_TRUE(attempt(throttle, Attempt::reset, "10.0.0.1", "anna", false, 0));
  in_flight.clear();
  EXPECT_FALSE(attempt(throttle, Attempt::reset, "10.0.0.1", "anna", false, 0));
  EXPECT_FALSE(attempt(throttle, Attempt::reset, "10.0.0.1", "anna", false, 0));
  EXPECT_TRUE(attempt(throttle, Attempt::reset, "10.0.0.1", "anna", false, 0));
}

TEST(ServiceThrottle, AddressesThatTriedInVainWaitBehindOthersAndKnownOnesGoFirst) {
  CredentialThrottle throttle(small_rules());
  enum class Outcome { wrong, unjudged, right };
  const auto priority = [&](const std::string& address, const std::string& login, Outcome outcome, double now) {
    auto reserved = throttle.reserve(Attempt::sign_in, address, login, now);
    auto& reservation = std::get<CredentialThrottle::Reservation>(reserved);
    const Priority answer = reservation.priority();
    if (outcome == Outcome::wrong) reservation.failed();
    if (outcome == Outcome::right) reservation.succeeded(now);
    return answer;  // an unjudged one is dropped here
  };
  EXPECT_EQ(priority("10.0.0.9", "a1", Outcome::wrong, 0), Priority::normal);
  EXPECT_EQ(priority("10.0.0.9", "a2", Outcome::wrong, 0), Priority::low);
  // Refused for want of a hashing turn, the address still tried in vain: a flood that is never
  // judged goes behind too.
  EXPECT_EQ(priority("10.0.0.7", "a1", Outcome::unjudged, 0), Priority::normal);
  EXPECT_EQ(priority("10.0.0.7", "a1", Outcome::unjudged, 0), Priority::low);
  EXPECT_EQ(priority("10.0.0.9", "a3", Outcome::wrong, 300), Priority::normal);  // forgiven in 5 minutes
  EXPECT_EQ(priority("10.0.0.8", "a4", Outcome::right, 0), Priority::normal);
  EXPECT_EQ(priority("10.0.0.8", "a4", Outcome::wrong, 0), Priority::high);  // known for a4
  EXPECT_EQ(priority("10.0.0.8", "a5", Outcome::wrong, 0), Priority::normal);
  EXPECT_EQ(priority("10.0.0.8", "a5", Outcome::wrong, 0), Priority::low);
  EXPECT_EQ(priority("10.0.0.8", "a4", Outcome::right, 0), Priority::high);
}

TEST(ServiceThrottle, AFullTableMakesRoomForNewcomersAndNeverRefusesEveryone) {
  TokenBuckets buckets({2, 0.25}, 2);
  buckets.take("a", 0);
  buckets.take("a", 0);
  buckets.take("b", 1);
  EXPECT_EQ(buckets.wait_seconds("c", 1), 0);
  buckets.take("c", 1);  // full: "a", touched longest ago, makes room
  EXPECT_EQ(buckets.size(), 2u);
  EXPECT_EQ(buckets.level("a", 1), 2);
  EXPECT_EQ(buckets.level("b", 1), 1);  // "b" is still counted
  buckets.take("b", 2);                 // touched again: now "c" is the oldest
  buckets.take("d", 3);
  EXPECT_EQ(buckets.level("c", 3), 2);
  EXPECT_EQ(buckets.level("b", 3), 0.5);

  // The whole throttle with tiny tables: a flood of failed resets for unknown logins from many
  // addresses, and then a customer never seen before signs in, and resets.
  ThrottleRules rules = small_rules();
  rules.max_keys = 4;
  CredentialThrottle throttle(rules);
  for (int i = 0; i < 100; ++i) {
    const std::string address = "10.9.0." + std::to_string(i % 7);
    (void)attempt(throttle, Attempt::reset, address, "ghost" + std::to_string(i), false, i * 0.01);
    (void)attempt(throttle, Attempt::sign_in, address, "ghost" + std::to_string(i), false, i * 0.01);
  }
  EXPECT_FALSE(attempt(throttle, Attempt::sign_in, "10.0.0.77", "newcomer", true, 1.0));
  EXPECT_FALSE(attempt(throttle, Attempt::reset, "10.0.0.78", "newcomer", true, 1.0));
}

TEST(ServiceConnections, DeadlinesCutSlowRequestsAndSlowDownloadsButNotTheServicesOwnWork) {
  using Ids = std::vector<ConnectionDeadlines::Id>;
  ConnectionDeadlines deadlines({5, 20, 15, 1000});
  for (const ConnectionDeadlines::Id id : Ids{1, 2, 3, 4}) deadlines.opened(id, 0);
  for (const ConnectionDeadlines::Id id : Ids{1, 2, 3}) deadlines.request_started(id);  // handshakes done
  EXPECT_EQ(deadlines.overdue(5.5), Ids{4});                                            // no request line within 5 s
  deadlines.request_read(2);  // the service works on it: no deadline
  deadlines.request_read(3);
  deadlines.answered(3, 10);  // its next request has 20 s from now
  EXPECT_EQ(deadlines.overdue(20), Ids{});
  EXPECT_EQ(deadlines.overdue(20.5), Ids{1});
  EXPECT_EQ(deadlines.overdue(21), Ids{});  // named once
  // Connection 2 sends a file: 5000 bytes in its first window, then 500 in the next.
  deadlines.sending(2, 0, 25);
  deadlines.sending(2, 5000, 35);
  EXPECT_EQ(deadlines.overdue(30.5), Ids{3});
  EXPECT_EQ(deadlines.overdue(40), Ids{});
  deadlines.sending(2, 5500, 50);
  EXPECT_EQ(deadlines.overdue(55), Ids{2});
  for (const ConnectionDeadlines::Id id : Ids{1, 2, 3, 4}) deadlines.closed(id);
  EXPECT_EQ(deadlines.size(), 0u);
}

TEST(ServiceConnections, RoomIsMadeByTheConnectionWaitingLongestForARequestHead) {
  ConnectionDeadlines deadlines({5, 20, 15, 1000});
  deadlines.opened(1, 0);
  deadlines.opened(2, 1);
  deadlines.opened(3, 2);
  deadlines.opened(4, 3);
  deadlines.request_started(1);
  deadlines.head_read(1);     // its body is on the way: past the head
  deadlines.request_read(2);  // being worked on
  deadlines.request_started(3);
  EXPECT_EQ(deadlines.make_room(), 3u);  // in its request head since 2
  EXPECT_EQ(deadlines.make_room(), 4u);  // in its handshake since 3
  EXPECT_EQ(deadlines.make_room(), std::nullopt);
  deadlines.answered(2, 9);  // idle between requests: it may make room, from 9 on
  deadlines.opened(5, 8);
  EXPECT_EQ(deadlines.make_room(), 5u);
  EXPECT_EQ(deadlines.make_room(), 2u);
  EXPECT_EQ(deadlines.overdue(100), std::vector<ConnectionDeadlines::Id>{1});  // the others were cut already
}

TEST(ServiceHashing, TurnsAreLimitedAndGivenToHigherPrioritiesFirst) {
  HashingBudget budget(1, std::chrono::milliseconds(300));
  {
    auto first = budget.enter();
    ASSERT_TRUE(first);
    EXPECT_FALSE(budget.enter(Priority::low));  // no turn within the longest wait
  }
  EXPECT_TRUE(budget.enter());

  // A turn held; requests of every priority come to wait, lowest first: turns
  // come free to the highest first, although the others have waited longer. Waits long enough
  // that no load on the machine sends any of them away; each joins once the one before waits.
  HashingBudget patient(1, std::chrono::seconds(60));
  std::optional<HashingBudget::Turn> held = patient.enter();
  ASSERT_TRUE(held);
  std::mutex mutex;
  std::vector<Priority> served;
  std::vector<std::thread> waiting;
  unsigned queued = 0;
  for (const Priority priority : {Priority::lowest, Priority::low, Priority::normal, Priority::high}) {
    waiting.emplace_back([&, priority] {
      auto turn = patient.enter(priority);
      const std::lock_guard lock(mutex);
      if (turn) served.push_back(priority);
    });
    ++queued;
    while (patient.waiting() < queued) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  held.reset();
  for (auto& t : waiting) t.join();
  EXPECT_EQ(served, (std::vector<Priority>{Priority::high, Priority::normal, Priority::low, Priority::lowest}));
}

TEST(ServiceDownloadPace, PiecesFollowTheRateFromTheAnswersStart) {
  struct Case {
    std::uint64_t rate;
    double elapsed;
    std::uint64_t position;
    std::size_t wanted;
    std::size_t bytes;
    double wait;
  };
  const Case cases[] = {
      {0, 0, 0, 16384, 16384, 0},            // unpaced: all that is wanted
      {100000, 0, 0, 16384, 5000, 0},        // the first piece at once: a twentieth of a second's worth
      {100000, 0, 5000, 16384, 0, 0.05},     // then the rate: the next twentieth later
      {100000, 1, 50000, 16384, 16384, 0},   // behind the rate: a whole block
      {100000, 1, 95000, 16384, 10000, 0},   // what the rate allows, never more
      {100000, 1, 104500, 16384, 0, 0.045},  // too little to be worth a piece: wait
      {100000, 1, 104500, 200, 200, 0},      // unless that is all that is left
      {8192, 0, 0, 16384, 1024, 0},          // a slow rate still sends a kilobyte at a time
      {8192, 0, 1024, 16384, 0, 0.125},
  };
  for (const Case& c : cases) {
    const PacedPiece piece = paced_piece(c.rate, 10, 10 + c.elapsed, c.position, c.wanted);
    EXPECT_EQ(piece.bytes, c.bytes) << c.rate << " " << c.elapsed << " " << c.position;
    EXPECT_NEAR(piece.wait_seconds, c.wait, 1e-9) << c.rate << " " << c.elapsed << " " << c.position;
  }
}

}  // namespace
}  // namespace quenlari::service
