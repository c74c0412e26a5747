/*
 * Checks two things against a scripted TLS service: how a service catalogue is merged into the
 * built-in one, and how a library refresh gathers the account, the catalogue and the build list.
 * merge_catalog is driven by a table of single edits to a copy of the built-in catalogue. Each
 * edit must either pass or be refused as a whole with the malformed-data text, and further tests
 * pin down what the merged result keeps. refresh_library is fed replies in a fixed order: account,
 * then catalogue, then releases. One table covers failures that fall back to the built-in
 * catalogue or an empty build list with a notice, and another covers failures that end the refresh
 * with an error text.
 */
#include "api/client/library.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "operations_fixture.hpp"

namespace quenlari {
namespace {

using namespace quenlari::testing;

// Searches by id in a straight line. A missing id records a non-fatal test failure and yields 0,
// so the calling test keeps going with a wrong sum instead of stopping there.
std::uint64_t price_of(const Catalog& catalog, const std::string& id) {
  for (const auto& product : catalog.products) {
    if (product.id == id) return product.price;
  }
  ADD_FAILURE() << "no product " << id;
  return 0;
}

// A two-program set at the sum of its prices (the built-in discount for two is 0 %).
Preset pair_offer(const Catalog& catalog, const std::string& a, const std::string& b, std::string name = "Пара") {
  // Percent mode with value 0 states the plain sum. For photo and vector in the built-in catalogue
  // that is 761 + 761 = 1522.
  return Preset{std::move(name), {a, b}, price_of(catalog, a) + price_of(catalog, b), PresetMode::percent, 0};
}

// The first `count` distinct pairs of programs, each a valid offer.
std::vector<Preset> many_offers(const Catalog& catalog, std::size_t count) {
  std::vector<Preset> offers;
  // Walks the pairs (i, j) with i < j in catalogue order and leaves both loops once `count` offers
  // exist. Sixteen products give 120 pairs, more than the 25 the limit rows ask for. Naming each
  // offer after the running size keeps every name distinct.
  for (std::size_t i = 0; i < catalog.products.size() && offers.size() < count; ++i) {
    for (std::size_t j = i + 1; j < catalog.products.size() && offers.size() < count; ++j) {
      offers.push_back(pair_offer(catalog, catalog.products[i].id, catalog.products[j].id,
                                  "Набор " + std::to_string(offers.size())));
    }
  }
  return offers;
}

// Builds a name of a chosen length. ж takes two bytes in UTF-8, so 64 repeats are 128 bytes, yet
// that row is accepted while 65 repeats are refused. The name limit is therefore counted in
// characters, not bytes.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// One table row. `change` edits a copy of the built-in catalogue, and `accepted` says whether
// merge_catalog must then succeed.
struct MergeCase {
  const char* name;
  std::function<void(Catalog&)> change;
  bool accepted;
};

// Lets gtest print a row by its name instead of trying to dump the std::function member.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeCatalogRules : public ::testing::TestWithParam<MergeCase> {};

// Every refusal must carry exactly the malformed-data text. ASSERT_FALSE stops the case before
// error() is read, so error() is only called on a failed result.
TEST_P(MergeCatalogRules, AcceptsOrRefusesTheWholeCatalogue) {
  Catalog service = builtin();
  GetParam().change(service);
  const auto merged = merge_catalog(service);
  if (GetParam().accepted) {
    EXPECT_TRUE(merged.has_value()) << merged.error();
  } else {
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(), texts::malformed_data);
  }
}

// The rows pin each limit at its edge: exactly sixteen products in any order with no duplicates, a
// bundle id that is not changed, prices from 1 to 10,000,000, discounts up to 99 %, and at most 24
// offers. Offer names need 1 to 64 characters, with surrounding spaces and inner no-break spaces
// allowed, while tab, DEL and C1 controls are refused. Offer prices must match the catalogue
// exactly, and a price-mode offer above the sum, such as photo + pdf = 761 + 458 = 1219 asked at
// 5000, states the sum.
const MergeCase merge_cases[] = {
    {"AsBuiltIn", [](Catalog&) {}, true},
    {"FifteenProducts", [](Catalog& c) { c.products.pop_back(); }, false},
    {"SeventeenProducts", [](Catalog& c) { c.products.push_back({"extra", "Лишняя", 100, ""}); }, false},
    {"BundleNotAll", [](Catalog& c) { c.bundle.id = "suite"; }, false},
    {"BundlePriceZero", [](Catalog& c) { c.bundle.price = 0; }, false},
    {"BundlePriceAboveCeiling", [](Catalog& c) { c.bundle.price = 10'000'001; }, false},
    {"BundlePriceAtCeiling", [](Catalog& c) { c.bundle.price = 10'000'000; }, true},
    {"ProductPriceZero", [](Catalog& c) { c.products[4].price = 0; }, false},
    {"ProductPriceAboveCeiling", [](Catalog& c) { c.products[4].price = 10'000'001; }, false},
    {"ProductPriceAtCeiling", [](Catalog& c) { c.products[4].price = 10'000'000; }, true},
    {"ProductMissingAnotherTwice", [](Catalog& c) { c.products[15] = c.products[0]; }, false},
    {"ProductsInAnotherOrder", [](Catalog& c) { std::swap(c.products[0], c.products[15]); }, true},
    {"Discount100", [](Catalog& c) { (*c.discounts)[3] = 100; }, false},
    {"Discount99", [](Catalog& c) { (*c.discounts)[3] = 99; }, true},
    {"NoDiscounts", [](Catalog& c) { c.discounts.reset(); }, true},
    {"TwentyFourOffers", [](Catalog& c) { c.offers = many_offers(c, 24); }, true},
    {"TwentyFiveOffers", [](Catalog& c) { c.offers = many_offers(c, 25); }, false},
    {"OfferOfOneProgram", [](Catalog& c) { c.offers = {Preset{"Одна", {"photo"}, 761, PresetMode::percent, 0}}; },
     false},
    {"OfferOfAllPrograms",
     [](Catalog& c) {
       // Gives every set size from 4 to 16 a discount, so that a missing discount is not what
       // refuses this all-programs offer.
       for (std::uint64_t n = 4; n <= 16; ++n) (*c.discounts)[n] = 20;
       Preset all{"Все", {}, c.bundle.price, PresetMode::price, c.bundle.price};
       for (const auto& p : c.products) all.products.push_back(p.id);
       c.offers = {all};
     },
     false},
    {"OfferNamingAProgramTwice",
     [](Catalog& c) { c.offers = {Preset{"Дважды", {"photo", "photo", "vector"}, 1522, PresetMode::percent, 0}}; },
     false},
    {"OfferNameEmpty", [](Catalog& c) { c.offers = {pair_offer(c, "photo", "vector", "")}; }, false},
    {"OfferNameOnlySpaces", [](Catalog& c) { c.offers = {pair_offer(c, "photo", "vector", " \u00a0\u3000 ")}; },
     false},
    {"OfferName64Characters", [](Catalog& c) { c.offers = {pair_offer(c, "photo", "vector", repeat("ж", 64))}; },
     true},
    {"OfferName65Characters", [](Catalog& c) { c.offers = {pair_offer(c, "photo", "vector", repeat("ж", 65))}; },
     false},
    {"OfferNameWithSurroundingSpaces", [](Catalog& c) { c.offers = {pair_offer(c, "photo", "vector", "  Дуэт ")}; },
     true},
    {"OfferNameWithTab", [](Catalog& c) { c.offers = {pair_offer(c, "photo", "vector", "Ду\tэт")}; }, false},
    {"OfferNameWithDelete", [](Catalog& c) { c.offers = {pair_offer(c, "photo", "vector", "Дуэт\x7f")}; }, false},
    {"OfferNameWithC1Control", [](Catalog& c) { c.offers = {pair_offer(c, "photo", "vector", "Дуэт\u0085")}; },
     false},
    {"OfferNameWithNbspInside", [](Catalog& c) { c.offers = {pair_offer(c, "photo", "vector", "Ду\u00a0эт")}; },
     true},
    {"SameProgramsInAnotherOrder",
     [](Catalog& c) { c.offers = {pair_offer(c, "photo", "vector", "А"), pair_offer(c, "vector", "photo", "Б")}; },
     false},
    {"OfferPriceOneRoubleOff",
     [](Catalog& c) {
       // A two-program offer is accepted only at exactly its sum. One rouble above it is refused.
       c.offers = {pair_offer(c, "photo", "vector")};
       c.offers[0].price += 1;
     },
     false},
    {"OfferOfUnknownProgram",
     [](Catalog& c) { c.offers = {Preset{"Чужая", {"photo", "ghost"}, 761, PresetMode::percent, 0}}; }, false},
    {"OfferSizeWithoutDiscount",
     [](Catalog& c) {
       // 761 + 761 + 1068 + 458 = 3048, the plain sum of four programs. The built-in discount map
       // has no entry for a set of four.
       c.offers = {Preset{"Четыре", {"photo", "vector", "video", "pdf"}, 3048, PresetMode::percent, 0}};
     },
     false},
    {"PercentOffer",
     [](Catalog& c) { c.offers = {Preset{"Троица", {"video", "photo", "vector"}, 1943, PresetMode::percent, 25}}; },
     true},
    {"PercentOfferAtQuantityPrice",
     [](Catalog& c) { c.offers = {Preset{"Троица", {"video", "photo", "vector"}, 2072, PresetMode::percent, 25}}; },
     false},
    {"PercentOffer100",
     [](Catalog& c) { c.offers = {Preset{"Даром", {"photo", "vector"}, 1, PresetMode::percent, 100}}; }, false},
    {"PriceOfferBelowQuote",
     [](Catalog& c) { c.offers = {Preset{"Дуэт", {"photo", "pdf"}, 999, PresetMode::price, 999}}; }, true},
    {"PriceOfferAboveQuoteCarriesQuote",
     [](Catalog& c) { c.offers = {Preset{"Дуэт", {"photo", "pdf"}, 1219, PresetMode::price, 5000}}; }, true},
    {"PriceOfferZero", [](Catalog& c) { c.offers = {Preset{"Дуэт", {"photo", "pdf"}, 1219, PresetMode::price, 0}}; },
     false},
};

// CaseName turns each row's name into the gtest case name. Row names must therefore stay unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MergeCatalogRules, ::testing::ValuesIn(merge_cases), CaseName());

// The products are reversed and every text and price is altered. The expected catalogue shows that
// products are matched by id, come back in built-in order, keep built-in names and descriptions,
// and take only the service's prices.
TEST(MergeCatalog, TakesPricesDiscountsAndOffersButKeepsBuiltInTexts) {
  const Catalog base = builtin();
  Catalog service = base;
  std::reverse(service.products.begin(), service.products.end());
  for (auto& product : service.products) {
    product.name = "Service " + product.id;
    product.description = "changed";
    product.price += 1;
  }
  service.bundle.name = "Service bundle";
  service.bundle.price = 12000;
  // Each key is a set size and each value the percent off for a set of that many programs.
  service.discounts = std::map<std::uint64_t, std::uint64_t>{{2, 5}, {3, 10}, {4, 10}};
  // 1069 + 762 + 762 = 2593: the quantity price for three at 10 % is 2334, the offer asks 2000.
  service.offers = {Preset{"Видеостудия", {"vector", "video", "photo"}, 2000, PresetMode::price, 2000}};

  const auto merged = merge_catalog(service);
  ASSERT_TRUE(merged.has_value()) << merged.error();

  Catalog expected = base;
  for (auto& product : expected.products) product.price += 1;
  expected.bundle.price = 12000;
  expected.discounts = service.discounts;
  // The offer's programs come back reordered as photo, vector, video, not in the order the service
  // listed them.
  expected.offers = {Preset{"Видеостудия", {"photo", "vector", "video"}, 2000, PresetMode::price, 2000}};
  EXPECT_EQ(*merged, expected);
}

TEST(MergeCatalog, ServiceWithoutDiscountsLeavesNone) {
  Catalog service = builtin();
  service.discounts.reset();
  const auto merged = merge_catalog(service);
  ASSERT_TRUE(merged.has_value());
  // An absent discount map stays absent in the result. The built-in discounts are not filled in.
  EXPECT_FALSE(merged->discounts.has_value());
}

TEST(MergeCatalog, PricesPercentOfferOnSumNotOnQuantityPrice) {
  // Discounts 2 → 0 and 3 → 20, prices 761, 761, 1068: the sum is 2590, the quantity price
  // 2072, and a 25 % offer must state 1943.
  Catalog service = builtin();
  service.offers = {Preset{"Троица", {"video", "vector", "photo"}, 1943, PresetMode::percent, 25}};
  const auto merged = merge_catalog(service);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  ASSERT_EQ(merged->offers.size(), 1u);
  // Stored in the reordered form even though the service listed video first.
  EXPECT_EQ(merged->offers[0].products, (std::vector<std::string>{"photo", "vector", "video"}));
  EXPECT_EQ(merged->offers[0].price, 1943u);
}

// ---- The refresh against a scripted service ----------------------------------------------

Account account_with_grants() {
  // The grants mix an expiry a day ahead, no expiry at all, an expiry ten seconds in the past and
  // a suite-sourced grant with a future end. The single order is pending for the whole suite at
  // 9999.
  const auto later = unix_now() + 86400;
  Account account;
  account.login = "anna";
  account.entitlements = {Grant{"photo", "photo", later}, Grant{"vector", "all", std::nullopt},
                          Grant{"video", "video", unix_now() - 10}, Grant{"pdf", "all", later}};
  account.subscriptions = {Subscription{"photo", later}};
  account.orders = {Order{"o-1", "all", {}, 9999, "pending"}};
  return account;
}

Package package(std::string product, std::string platform, std::string architecture, std::string version) {
  // Only product, platform, architecture and version vary. Digest, size, URL and filename are
  // fixed per product.
  return Package{product,
                 std::move(platform),
                 std::move(architecture),
                 std::move(version),
                 std::string(64, 'a'),
                 1024,
                 "/v2/packages/" + product + "/macos/" + std::string(64, 'a'),
                 product + ".zip"};
}

TEST(RefreshLibrary, GathersAccountLivePricesAndTheBuildsThisMacMayInstall) {
  Catalog service = builtin();
  service.products[0].price = 800;
  // Indexes 0, 5 and 6 are expected to survive: photo 2.0.0 and 1.9.0, and pdf 3.1.0, all macos
  // arm64. The x86_64 and windows photo builds, the vector build and the video build, whose grant
  // has ended, are expected to be dropped.
  const std::vector<Package> offered = {
      package("photo", "macos", "arm64", "2.0.0"),   package("photo", "macos", "x86_64", "2.0.0"),
      package("photo", "windows", "arm64", "2.0.0"), package("vector", "macos", "arm64", "1.0.0"),
      package("video", "macos", "arm64", "1.0.0"),   package("pdf", "macos", "arm64", "3.1.0"),
      package("photo", "macos", "arm64", "1.9.0"),
  };
  // Built once: its times follow the clock, and a second call may fall in the next second.
  const Account account = account_with_grants();
  // The server hands out the replies in this order, one per request: account, catalogue, releases.
  ScriptedService service_side({ok(account_json(account)), ok(catalog_json(service)), ok(releases_json(offered))});
  const auto session = service_side.session();

  const auto snapshot = refresh_library(service_side.client(), session);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(snapshot->session, session);
  EXPECT_EQ(snapshot->account, account);
  EXPECT_TRUE(snapshot->catalog_live);
  // The service's price of 800 for the first product shows that the live catalogue was merged, not
  // the built-in one.
  EXPECT_EQ(snapshot->catalog.products[0].price, 800u);
  EXPECT_EQ(snapshot->notice, "");
  EXPECT_EQ(snapshot->packages, (std::vector<Package>{offered[0], offered[5], offered[6]}));

  const auto calls = service_side.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method + " " + calls[0].target, "GET /v2/account");
  EXPECT_EQ(calls[0].authorization, bearer());
  // The catalogue request carries no Authorization header, while the account and releases requests
  // send the session's bearer token.
  EXPECT_EQ(calls[1].method + " " + calls[1].target, "GET /v2/catalog");
  EXPECT_EQ(calls[1].authorization, "");
  EXPECT_EQ(calls[2].method + " " + calls[2].target, "GET /v2/releases");
  EXPECT_EQ(calls[2].authorization, bearer());
}

// `live` says whether the service catalogue was used, `builds` whether any package survived, and
// `notice` is the exact text expected, empty when nothing fell back.
struct DegradeCase {
  const char* name;
  Reply catalog;
  Reply releases;
  bool live;
  bool builds;
  std::string notice;
};

void PrintTo(const DegradeCase& c, std::ostream* os) { *os << c.name; }

class RefreshDegrades : public ::testing::TestWithParam<DegradeCase> {};

TEST_P(RefreshDegrades, FallsBackWithNotices) {
  const auto& param = GetParam();
  ScriptedService service_side({ok(account_json(account_with_grants())), param.catalog, param.releases});
  const auto snapshot = refresh_library(service_side.client(), service_side.session());
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(snapshot->catalog_live, param.live);
  if (!param.live) {
    // Only a catalogue that fell back is compared with builtin(). A live one is the merged service
    // copy.
    EXPECT_EQ(snapshot->catalog, builtin());
  }
  EXPECT_EQ(snapshot->packages.empty(), !param.builds);
  EXPECT_EQ(snapshot->notice, param.notice);
}

Catalog fifteen_products() {
  Catalog catalog = builtin();
  catalog.products.pop_back();
  return catalog;
}

const std::string good_releases = releases_json({package("photo", "macos", "arm64", "2.0.0")});
const std::string first_notice(texts::prices_not_updated);
const std::string second_notice(texts::builds_unavailable);

// Any catalogue failure, whether failed checks, unparsable JSON or an HTTP error, gives the
// built-in catalogue and the first notice. A 500, or a body without a packages list, gives an
// empty build list and the second notice. When both fail the notices are joined, catalogue first.
// A 403 on builds adds no text, even when the catalogue has also failed.
const DegradeCase degrade_cases[] = {
    {"CatalogueInvalid", ok(catalog_json(fifteen_products())), ok(good_releases), false, true, first_notice},
    {"CatalogueUnreadable", ok("{\"products\":"), ok(good_releases), false, true, first_notice},
    {"CatalogueUnavailable", Reply::http(503, ""), ok(good_releases), false, true, first_notice},
    // 403: this subscription gives no builds, an empty list and no failure.
    {"BuildsForbidden", ok(catalog_json(builtin())), Reply::http(403, ""), true, false, ""},
    {"BuildsServerError", ok(catalog_json(builtin())), Reply::http(500, ""), true, false, second_notice},
    {"BuildsUnreadable", ok(catalog_json(builtin())), ok("[]"), true, false, second_notice},
    {"BothFail", Reply::http(500, ""), Reply::http(500, ""), false, false, first_notice + second_notice},
    {"CatalogueFailsBuildsForbidden", Reply::http(500, ""), Reply::http(403, ""), false, false, first_notice},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefreshDegrades, ::testing::ValuesIn(degrade_cases), CaseName());

// `script` holds every reply the service will give, and `text` is the error refresh_library must
// return.
struct EndCase {
  const char* name;
  std::vector<Reply> script;
  std::string text;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RefreshEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(RefreshEnds, WithTheText) {
  ScriptedService service_side(GetParam().script);
  const auto snapshot = refresh_library(service_side.client(), service_side.session());
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_EQ(snapshot.error(), GetParam().text);
  // Equal to the script length, so the refresh made every call up to the failing reply and none
  // after it.
  EXPECT_EQ(service_side.connections(), GetParam().script.size());
}

Account other_login() {
  Account account = account_with_grants();
  // Differs from the session login only in letter case, and the account is still refused, so the
  // comparison is case-sensitive.
  account.login = "Anna";
  return account;
}

// A 401 or 403 on the account, and a 401 on releases, end with the expiry text, while a 403 on
// releases only empties the build list. A 500 on the account ends the refresh, unlike a 500 on the
// catalogue.
const EndCase end_cases[] = {
    {"AccountRefused", {Reply::http(401, "")}, std::string(texts::expiry)},
    {"AccountForbidden", {Reply::http(403, "")}, std::string(texts::expiry)},
    {"AccountServerError", {Reply::http(500, "")}, std::string(texts::connection)},
    {"AccountOfAnotherLogin", {ok(account_json(other_login()))}, std::string(texts::malformed_data)},
    {"BuildsRefused",
     {ok(account_json(account_with_grants())), ok(catalog_json(builtin())), Reply::http(401, "")},
     std::string(texts::expiry)},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefreshEnds, ::testing::ValuesIn(end_cases), CaseName());

TEST(RefreshLibrary, ExpiredSessionSendsNothing) {
  ScriptedService service_side({});
  // Lifetime 0 makes the session end now, and refresh_library refuses it without opening any
  // connection.
  const auto snapshot = refresh_library(service_side.client(), service_side.session("anna", 0));
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_EQ(snapshot.error(), texts::expiry);
  EXPECT_EQ(service_side.connections(), 0u);
}

TEST(RefreshLibrary, SessionThatRunsOutDuringTheRefreshEndsIt) {
  // The builds answer arrives after the session's end: the snapshot would carry a dead session.
  Reply late_builds = Reply::raw("");
  // The raw reply sends nothing at first, then the whole HTTP response four seconds later. That is
  // past the end of the three-second session made below.
  late_builds.then("HTTP/1.1 200 Scripted\r\nContent-Length: " + std::to_string(good_releases.size()) +
                       "\r\nConnection: close\r\n\r\n" + good_releases,
                   std::chrono::milliseconds(4000));
  ScriptedService service_side({ok(account_json(account_with_grants())), ok(catalog_json(builtin())), late_builds});
  const auto snapshot = refresh_library(service_side.client(), service_side.session("anna", 3));
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_EQ(snapshot.error(), texts::expiry);
  // All three requests went out. The expiry is found after the late answer arrives, not before
  // sending.
  EXPECT_EQ(service_side.connections(), 3u);
}

}  // namespace
}  // namespace quenlari
