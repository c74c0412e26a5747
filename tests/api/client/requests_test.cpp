/*
 * Tests the order-request calls against a scripted service: the request number format,
 * submit_offer_request and submit_set_request. An offer request first fetches the live catalogue
 * and checks the caller's price against it. Only then does it post the order, adding
 * expected_price only when every set size has a discount. A set request posts at once, unless it
 * names the whole suite or a single program, in which case it goes the offer way. Each answer is
 * checked against the request it belongs to, and a mismatch or a service refusal becomes a fixed
 * text.
 */
#include "api/client/requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "operations_fixture.hpp"

namespace quenlari {
namespace {

using namespace quenlari::testing;

// A fixed 32-hex-digit number, so request bodies can be compared as exact strings.
const std::string request_id = "0123456789abcdef0123456789abcdef";

// Discount keys for every own-set size from 2 to 16: the service then checks stated prices.
Catalog fully_discounted() {
  Catalog catalog = builtin();
  for (std::uint64_t count = 4; count <= 16; ++count) (*catalog.discounts)[count] = 25;
  return catalog;
}

Order pending(std::string product, std::uint64_t price, std::vector<std::string> products = {}) {
  // Every answer shares the id ord-1. Tests vary the other fields to make an answer fit the
  // request or miss it.
  return Order{"ord-1", std::move(product), std::move(products), price, "pending"};
}

TEST(RequestNumber, IsThirtyTwoLowerCaseHexDigits) {
  // Each byte becomes two lowercase hex digits, keeping the leading zero, so 0x09 gives 09. An
  // empty input still yields 32 zeros.
  EXPECT_EQ(format_request_number({}), std::string(32, '0'));
  EXPECT_EQ(format_request_number({0x00, 0x01, 0x0a, 0x10, 0xab, 0xff, 0x7f, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x09}),
            "00010a10abff7f800000000000000009");

  const auto first = new_request_number();
  const auto second = new_request_number();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->size(), 32u);
  EXPECT_TRUE(std::all_of(first->begin(), first->end(),
                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  EXPECT_NE(*first, *second);
}

TEST(OfferRequest, StatesThePriceOnlyWhenEverySetSizeIsDiscounted) {
  const struct {
    Catalog catalog;
    std::string body;
  } cases[] = {
      {builtin(), R"({"product":"photo","request_id":")" + request_id + R"("})"},
      {fully_discounted(), R"({"expected_price":761,"product":"photo","request_id":")" + request_id + R"("})"},
  };
  // With the built-in catalogue, which lacks discounts for four or more programs, the body has no
  // expected_price. With every size discounted, it carries one. Keys come out sorted
  // alphabetically.
  for (const auto& c : cases) {
    ScriptedService service_side({ok(catalog_json(c.catalog)), ok(order_json(pending("photo", 761)))});
    const auto order = submit_offer_request(service_side.client(), service_side.session(), "photo", 761, request_id);
    ASSERT_TRUE(order.has_value()) << order.error();
    EXPECT_EQ(*order, pending("photo", 761));
    const auto calls = service_side.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method + " " + calls[0].target, "GET /v2/catalog");
    EXPECT_EQ(calls[1].method + " " + calls[1].target, "POST /v2/orders");
    EXPECT_EQ(calls[1].authorization, bearer());
    EXPECT_EQ(calls[1].body, c.body);
  }
}

struct StopCase {
  const char* name;
  std::vector<Reply> script;
  std::string product;
  std::uint64_t price;
  std::string text;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class OfferRequestStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(OfferRequestStops, BeforeSendingTheRequest) {
  const auto& param = GetParam();
  ScriptedService service_side(param.script);
  const auto order =
      submit_offer_request(service_side.client(), service_side.session(), param.product, param.price, request_id);
  ASSERT_FALSE(order.has_value());
  EXPECT_EQ(order.error(), param.text);
  // Only the catalogue was asked for.
  EXPECT_EQ(service_side.connections(), 1u);
}

Catalog fifteen_products() {
  Catalog catalog = builtin();
  catalog.products.pop_back();
  return catalog;
}

// A price one off the catalogue's, and a product the catalogue lacks, both give the price-changed
// text. A catalogue that fails the merge checks gives the malformed-data text, and a 503 gives the
// service's unavailable text.
const StopCase stop_cases[] = {
    {"BundleOneRoubleOff", {ok(catalog_json(builtin()))}, "all", 9998, std::string(texts::offer_price_changed)},
    {"ProgramPriceChanged", {ok(catalog_json(builtin()))}, "photo", 760, std::string(texts::offer_price_changed)},
    {"UnknownProgram", {ok(catalog_json(builtin()))}, "ghost", 761, std::string(texts::offer_price_changed)},
    {"CatalogueFailsTheChecks",
     {ok(catalog_json(fifteen_products()))},
     "photo",
     761,
     std::string(texts::malformed_data)},
    {"CatalogueUnavailable", {Reply::http(503, "")}, "photo", 761, "Служба временно недоступна. Попробуйте позже."},
};

INSTANTIATE_TEST_SUITE_P(Cases, OfferRequestStops, ::testing::ValuesIn(stop_cases), CaseName());

TEST(OfferRequest, UnusableSessionSendsNoRequest) {
  ScriptedService service_side({ok(catalog_json(builtin()))});
  const auto order =
      submit_offer_request(service_side.client(), service_side.session("anna", 0), "photo", 761, request_id);
  ASSERT_FALSE(order.has_value());
  EXPECT_EQ(order.error(), texts::expiry);
  // The catalogue is still fetched before the session is judged unusable, so one connection is
  // made but no order is posted.
  EXPECT_EQ(service_side.connections(), 1u);
}

TEST(OfferRequest, RefusesAnAnswerThatDescribesAnotherRequest) {
  const struct {
    Order answer;
    bool accepted;
  } cases[] = {
      {pending("all", 9999), true},
      {Order{"", "all", {}, 9999, "pending"}, false},
      {pending("photo", 9999), false},
      {pending("all", 9998), false},
      {Order{"ord-1", "all", {}, 9999, "active"}, false},
  };
  // Accepted only when the answer matches the request in every field. An empty id, another
  // product, another price or a status other than pending each give the malformed-data text.
  for (const auto& c : cases) {
    ScriptedService service_side({ok(catalog_json(builtin())), ok(order_json(c.answer))});
    const auto order = submit_offer_request(service_side.client(), service_side.session(), "all", 9999, request_id);
    if (c.accepted) {
      EXPECT_TRUE(order.has_value()) << order.error();
    } else {
      ASSERT_FALSE(order.has_value()) << order_json(c.answer);
      EXPECT_EQ(order.error(), texts::malformed_data);
    }
  }
}

// A 409 is mapped to its own text by the error code in its body.
TEST(OfferRequest, ConflictGivesItsText) {
  ScriptedService service_side(
      {ok(catalog_json(builtin())), Reply::http(409, R"({"error":"order_already_pending"})")});
  const auto order = submit_offer_request(service_side.client(), service_side.session(), "photo", 761, request_id);
  ASSERT_FALSE(order.has_value());
  EXPECT_EQ(order.error(), "Заявка на одну из программ уже отправлена. Обновите список.");
}

// Quotes against the given catalogue. A failed quote records a test failure and returns an empty
// SetQuote.
SetQuote quote_of(const Catalog& catalog, const OwnSet& ids) {
  const auto quote = quote_set(catalog, ids);
  if (!quote) ADD_FAILURE() << "no quote";
  return quote.value_or(SetQuote{});
}

TEST(SetRequest, SendsTheSetWithoutPricingItLocally) {
  const auto quote = quote_of(builtin(), {"vector", "photo"});
  // 761 + 761, since two programs get no discount.
  ASSERT_EQ(quote.total, 1522u);
  const auto answer = pending("photo+vector", 1522, {"photo", "vector"});
  ScriptedService service_side({ok(order_json(answer))});
  const auto order = submit_set_request(service_side.client(), service_side.session(), quote, request_id);
  ASSERT_TRUE(order.has_value()) << order.error();
  EXPECT_EQ(*order, answer);
  const auto calls = service_side.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method + " " + calls[0].target, "POST /v2/orders");
  // No catalogue fetch happens and the POST is the only call. The programs go out as photo, vector
  // although they were passed as vector, photo.
  EXPECT_EQ(calls[0].body,
            R"({"expected_price":1522,"products":["photo","vector"],"request_id":")" + request_id + "\"}");
}

TEST(SetRequest, RefusesAnAnswerThatDescribesAnotherSet) {
  const auto quote = quote_of(builtin(), {"photo", "vector"});
  // Each answer differs from the request in one field: program order, set name, program list,
  // price, status or an empty id. All of them are refused.
  const Order answers[] = {
      pending("photo+vector", 1522, {"vector", "photo"}),
      pending("vector+photo", 1522, {"photo", "vector"}),
      pending("photo+vector", 1522, {"photo"}),
      pending("photo+vector", 1523, {"photo", "vector"}),
      Order{"ord-1", "photo+vector", {"photo", "vector"}, 1522, "active"},
      Order{"", "photo+vector", {"photo", "vector"}, 1522, "pending"},
  };
  for (const auto& answer : answers) {
    ScriptedService service_side({ok(order_json(answer))});
    const auto order = submit_set_request(service_side.client(), service_side.session(), quote, request_id);
    ASSERT_FALSE(order.has_value()) << order_json(answer);
    EXPECT_EQ(order.error(), texts::malformed_data);
  }
}

TEST(SetRequest, ServiceJudgesThePrice) {
  const auto quote = quote_of(builtin(), {"pdf", "photo", "video"});
  // Nothing local stops this set. The service's 409 decides, and its code maps to a text.
  ScriptedService service_side({Reply::http(409, R"({"error":"bundle_better"})")});
  const auto order = submit_set_request(service_side.client(), service_side.session(), quote, request_id);
  ASSERT_FALSE(order.has_value());
  EXPECT_EQ(order.error(), "За эту сумму доступен весь Quenlari. Обновите список и выберите тариф.");
}

TEST(SetRequest, WholeSuiteAndSingleProgramsGoAsOffers) {
  const Catalog catalog = fully_discounted();
  OwnSet every;
  for (const auto& product : catalog.products) every.insert(product.id);
  const struct {
    SetQuote quote;
    Order answer;
    std::string body;
  } cases[] = {
      {quote_of(catalog, every), pending("all", 9999),
       R"({"expected_price":9999,"product":"all","request_id":")" + request_id + "\"}"},
      {quote_of(catalog, {"pdf"}), pending("pdf", 458),
       R"({"expected_price":458,"product":"pdf","request_id":")" + request_id + "\"}"},
  };
  // The full set goes out as product all at the bundle price of 9999, and a one-program set as
  // that program at 458. Both first fetch the catalogue, as an offer request does.
  for (const auto& c : cases) {
    ScriptedService service_side({ok(catalog_json(catalog)), ok(order_json(c.answer))});
    const auto order = submit_set_request(service_side.client(), service_side.session(), c.quote, request_id);
    ASSERT_TRUE(order.has_value()) << order.error();
    EXPECT_EQ(*order, c.answer);
    const auto calls = service_side.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].target, "/v2/catalog");
    EXPECT_EQ(calls[1].body, c.body);
  }
}

}  // namespace
}  // namespace quenlari
