// Reading the wire records strictly and writing the request bodies byte for byte.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "api/json_reader.hpp"
#include "api/records.hpp"
#include "build_settings.hpp"

namespace quenlari {
namespace {

using namespace std::string_literals;
using Reader = std::function<bool(std::string_view)>;

// Turns any reader returning an optional-like value into a yes/no predicate, so read_json and each
// record reader fit the same Case. The lambda captures the reader (here a function pointer) by
// value.
template <class Read>
Reader reads_with(Read read) {
  return [read](std::string_view bytes) { return read(bytes).has_value(); };
}

// One expectation: `reader` is applied to `document`, and the result must equal `readable`. `name`
// only labels failures.
struct Case {
  std::string name;
  Reader reader;
  std::string document;
  bool readable;
};

// `depth` arrays, one inside the other, around `inside`.
std::string nested(std::size_t depth, std::string_view inside = {}) {
  // For example, nested(3, "x") gives "[[[x]]]". With an empty `inside`, the innermost array is
  // empty.
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

// Each case is an EXPECT, not an ASSERT, so one failing case does not hide the rest. The message
// shows both the name and the document.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(c.reader(c.document), c.readable) << c.name << ": " << c.document;
  }
}

const Reader json = reads_with(read_json);
const Reader catalog = reads_with(read_catalog);
const Reader account = reads_with(read_account);
const Reader order = reads_with(read_order);
const Reader saved = reads_with(read_saved);

// Builds a minimal catalog: no products and a bundle priced 1. `members` is spliced just before
// the closing brace, so it must start with a comma, as in R"(,"offers":null)". An empty `members`
// gives the bare catalog.
std::string catalog_with(std::string_view members) {
  return R"({"products":[],"bundle":{"id":"all","name":"B","price":1})"s + std::string(members) + "}";
}

// The price is spliced as raw JSON text, so callers can pass strings, null or booleans to test the
// field's type check.
std::string product_priced(std::string_view price) {
  return R"({"products":[{"id":"p","name":"P","price":)"s + std::string(price) +
         R"(}],"bundle":{"id":"all","name":"B","price":1}})";
}

// An account whose only non-empty list holds the given grant, spliced as raw JSON.
std::string account_with_grant(std::string_view grant) {
  return R"({"login":"u","entitlements":[)"s + std::string(grant) + R"(],"subscriptions":[],"orders":[]})";
}

// Like account_with_grant, but with the subscription list filled and the entitlements list left
// empty.
std::string account_with_subscription(std::string_view subscription) {
  return R"({"login":"u","entitlements":[],"subscriptions":[)"s + std::string(subscription) + R"(],"orders":[]})";
}

// The mode is raw JSON, so a string mode must carry its own quotes, as in R"("percent")".
std::string preset_with_mode(std::string_view mode) {
  return catalog_with(R"(,"offers":[{"name":"S","products":["a","b"],"price":5,"mode":)"s + std::string(mode) +
                      R"(,"value":10}])");
}

TEST(JsonReader, RefusesWhatIsNotExactlyOneJsonValue) {
  // The NUL cases use the "s suffix so the std::string keeps the NUL byte. A plain literal would
  // end at the NUL, and the case would test a different document.
  expect_cases({
      {"object", json, R"({"a":1})", true},
      {"white space around", json, " \t\r\n{\"a\":1} \n", true},
      {"scalar at top", json, "7", true},
      {"empty", json, "", false},
      {"only white space", json, "  ", false},
      {"trailing garbage", json, R"({"a":1}x)", false},
      {"second value", json, R"({"a":1} {})", false},
      {"trailing comma", json, R"({"a":1,})", false},
      {"comment", json, "{} // note", false},
      {"NUL after value", json, "{}\0"s, false},
      {"NUL inside string", json, "{\"a\":\"x\0y\"}"s, false},
      {"byte-order mark", json, "\xEF\xBB\xBF{}", false},
      {"invalid UTF-8 in string", json, "{\"a\":\"\xC3\x28\"}", false},
      {"lone surrogate escape", json, R"({"a":"\ud800"})", false},
      {"single quotes", json, "{'a':1}", false},
  });
}

TEST(JsonReader, RefusesRepeatedKeysComparedAfterUnescaping) {
  expect_cases({
      {"plain repeat", json, R"({"a":1,"a":1})", false},
      {"escaped repeat", json, R"({"a":1,"\u0061":2})", false},
      {"escaped slash", json, R"({"/":1,"\/":2})", false},
      {"nested repeat", json, R"({"x":[{"b":1,"c":2,"b":3}]})", false},
      {"same key in sibling objects", json, R"([{"a":1},{"a":2}])", true},
      {"same key in parent and child", json, R"({"a":{"a":1}})", true},
      {"keys differing in case", json, R"({"a":1,"A":2})", true},
      {"repeated unknown key in a record", order, R"({"id":"1","product":"p","price":1,"status":"s","x":1,"x":2})",
       false},
      {"repeated known key in a record", order, R"({"id":"1","product":"p","price":1,"status":"s","price":1})",
       false},
  });
}

TEST(JsonReader, LimitsNestingButKeepsOnlyWhatIsShallow) {
  // max_json_nesting itself is the last accepted depth. One more level is refused.
  EXPECT_TRUE(read_json(nested(max_json_nesting)));
  EXPECT_FALSE(read_json(nested(max_json_nesting + 1)));
  // A far deeper input must also be refused.
  EXPECT_FALSE(read_json(nested(100000)));

  // Below max_json_depth containers stand empty, of their own kind, and their keys still count.
  const auto deep = read_json("{\"k\":" + nested(max_json_depth, "{\"a\":1}") + "}");
  ASSERT_TRUE(deep);
  const nlohmann::json* at = &deep->at("k");
  // Starting at "k" as depth 2, the loop takes max_json_depth − 1 steps into element 0 and ends on
  // the innermost array. It must read as an empty array even though the text holds an object
  // there.
  for (std::size_t depth = 2; depth <= max_json_depth; ++depth) at = &at->at(0);
  EXPECT_TRUE(at->is_array() && at->empty());
  // Contents dropped below the kept depth are still checked: a repeated key there refuses the
  // whole document, while the same key in sibling objects does not.
  EXPECT_FALSE(read_json(nested(max_json_depth, R"([{"a":1,"a":2}])")));
  EXPECT_TRUE(read_json(nested(max_json_depth, R"([{"a":1},{"a":2}])")));
}

TEST(JsonReader, ReadsNumbersBeyondTheDoubleRangeAsInfinite) {
  // Traced values: 1.8e308 exceeds the largest double and becomes infinity. 0.00001e313 equals
  // 1e308. 1e-400 underflows to 0.0, and 400 nines become infinity. 1.7976931348623157e308 is
  // exactly the largest double.
  const auto value =
      read_json(R"([1e400,-1e400,1.7976931348623157e308,1.8e308,0.00001e313,1e-400,)"s + std::string(400, '9') + "]");
  ASSERT_TRUE(value);
  const auto& v = *value;
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(v[0].get<double>(), infinity);
  EXPECT_EQ(v[1].get<double>(), -infinity);
  EXPECT_EQ(v[2].get<double>(), std::numeric_limits<double>::max());
  EXPECT_EQ(v[3].get<double>(), infinity);
  EXPECT_EQ(v[4].get<double>(), 1e308);
  EXPECT_EQ(v[5].get<double>(), 0.0);
  EXPECT_EQ(v[6].get<double>(), infinity);
  // Only a well-formed number is replaced; the rest is nlohmann's to refuse.
  for (const char* broken : {"[1e400e]", "[01e400]", "[1.e400]", "[-]", "[1e+]"})
    EXPECT_FALSE(read_json(broken)) << broken;
  // Strings are not numbers.
  const auto text = read_json(R"(["1e400",{"1e400":"\"1e400"}])");
  // The key "1e400" and the string value with a leading escaped quote must stay text. Only the
  // first element is checked.
  ASSERT_TRUE(text);
  EXPECT_EQ((*text)[0], "1e400");
}

TEST(Records, SkipUnknownKeysWhateverTheirValue) {
  // Unknown key "x" takes any value. Only the nesting bound and repeated keys still refuse it, and
  // a known field must keep its type.
  const auto order_doc = [](const std::string& extra) {
    return R"({"id":"1","product":"p","price":5,"status":"pending","x":)"s + extra + "}";
  };
  // The order object adds one level, so nested(max_json_nesting) inside it totals max_json_nesting
  // + 1 and is refused. price 1e400 is refused because it reads as a float, not an unsigned
  // integer.
  expect_cases({
      {"huge number", order, order_doc("1e400"), true},
      {"huge negative number", order, order_doc("-1e400"), true},
      {"integer of 400 digits", order, order_doc(std::string(400, '9')), true},
      {"nesting past the kept depth", order, order_doc(nested(500)), true},
      {"nesting past the bound", order, order_doc(nested(max_json_nesting)), false},
      {"repeated key deep inside", order, order_doc(nested(200, R"({"a":1,"a":1})")), false},
      {"huge number in a known field", order, R"({"id":"1","product":"p","price":1e400,"status":"pending"})", false},
  });
}

TEST(JsonReader, KeepsNumberKinds) {
  // Number kinds as nlohmann keeps them: 0 is unsigned, -0 is signed, and 2^64 − 1 still fits
  // unsigned. 2^64, 1.0 and 1e2 (elements 4 to 6) are floats.
  const auto value = read_json(R"([0,-0,18446744073709551615,-9223372036854775808,18446744073709551616,1.0,1e2])");
  ASSERT_TRUE(value);
  const auto& v = *value;
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_TRUE(v[1].is_number_integer());
  EXPECT_EQ(v[2].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(v[2].is_number_unsigned());
  EXPECT_EQ(v[3].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  for (std::size_t i = 4; i <= 6; ++i) EXPECT_TRUE(v[i].is_number_float()) << i;
}

TEST(Records, IntegerFieldsTakeOnlyIntegersInRange) {
  // Builds an account whose one grant has the given expires_at, a signed 64-bit field, while
  // product price is the unsigned one.
  const auto grant = [](std::string_view expiry) {
    return account_with_grant(R"({"product":"p","source":"p","expires_at":)"s + std::string(expiry) + "}");
  };
  // Only integer tokens are accepted. A fraction like 761.0 or an exponent like 1e2 is refused
  // even when its value is whole. -0 passes the unsigned field, and each field refuses values one
  // past its range.
  expect_cases({
      {"u64 zero", catalog, product_priced("0"), true},
      {"u64 minus zero", catalog, product_priced("-0"), true},
      {"u64 max", catalog, product_priced("18446744073709551615"), true},
      {"u64 max + 1", catalog, product_priced("18446744073709551616"), false},
      {"u64 negative", catalog, product_priced("-1"), false},
      {"u64 fraction", catalog, product_priced("761.0"), false},
      {"u64 exponent", catalog, product_priced("1e2"), false},
      {"u64 string", catalog, product_priced(R"("761")"), false},
      {"u64 null", catalog, product_priced("null"), false},
      {"u64 bool", catalog, product_priced("true"), false},
      {"i64 min", account, grant("-9223372036854775808"), true},
      {"i64 max", account, grant("9223372036854775807"), true},
      {"i64 negative", account, grant("-5"), true},
      {"i64 max + 1", account, grant("9223372036854775808"), false},
      {"i64 min - 1", account, grant("-9223372036854775809"), false},
      {"i64 fraction", account, grant("1.5"), false},
      {"i64 exponent", account, grant("1E3"), false},
      {"i64 string", account, grant(R"("5")"), false},
  });
  // Beyond reading, the extreme values must be stored exactly, not clamped or converted through
  // double.
  const auto read = read_account(grant("-9223372036854775808"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->entitlements.at(0).expires_at, std::numeric_limits<std::int64_t>::min());
  const auto priced = read_catalog(product_priced("18446744073709551615"));
  ASSERT_TRUE(priced);
  EXPECT_EQ(priced->products.at(0).price, std::numeric_limits<std::uint64_t>::max());
}

TEST(Records, RequiredOptionalAndNullFields) {
  // The base order lacks "product", so each case supplies or omits it. Members are spliced before
  // the closing brace, starting with a comma.
  const auto order_doc = [](std::string_view members) {
    return R"({"id":"1","price":5,"status":"pending")"s + std::string(members) + "}";
  };
  // Required fields must be present and non-null. Some optional fields accept null (grant expiry,
  // discounts), and others refuse it (description, offers). Key matching is case-sensitive, and
  // preset mode takes only "percent" or "price".
  expect_cases({
      {"top level not an object", order, "[]", false},
      {"order without products", order, order_doc(R"(,"product":"p")"), true},
      {"order without product", order, order_doc(R"(,"products":["a"])"), false},
      {"order products null", order, order_doc(R"(,"product":"p","products":null)"), false},
      {"order products holding a number", order, order_doc(R"(,"product":"p","products":[1])"), false},
      {"order product null", order, order_doc(R"(,"product":null)"), false},
      {"order key in other case", order, order_doc(R"(,"Product":"p")"), false},
      {"unknown keys of any value skipped", order,
       order_doc(R"(,"product":"p","colour":{"deep":[1,null,{"x":"y"}]},"n":null)"), true},
      {"product without description", catalog, catalog_with(""), true},
      {"product description null", catalog,
       R"({"products":[{"id":"p","name":"P","price":1,"description":null}],"bundle":{"id":"all","name":"B","price":1}})",
       false},
      {"product with extra key", catalog,
       R"({"products":[{"id":"p","name":"P","price":1,"colour":"red"}],"bundle":{"id":"all","name":"B","price":1}})",
       true},
      {"catalog without bundle", catalog, R"({"products":[]})", false},
      {"catalog bundle null", catalog, R"({"products":[],"bundle":null})", false},
      {"catalog without products", catalog, R"({"bundle":{"id":"all","name":"B","price":1}})", false},
      {"catalog products not a list", catalog, R"({"products":{},"bundle":{"id":"all","name":"B","price":1}})",
       false},
      {"catalog offers null", catalog, catalog_with(R"(,"offers":null)"), false},
      {"catalog discounts not an object", catalog, catalog_with(R"(,"discounts":[])"), false},
      {"grant expiry null", account, account_with_grant(R"({"product":"p","source":"all","expires_at":null})"), true},
      {"grant without expiry", account, account_with_grant(R"({"product":"p","source":"all"})"), true},
      {"grant without source", account, account_with_grant(R"({"product":"p"})"), false},
      {"subscription without expiry", account, account_with_subscription(R"({"product":"p"})"), false},
      {"subscription expiry null", account, account_with_subscription(R"({"product":"p","expires_at":null})"), false},
      {"account without orders", account, R"({"login":"u","entitlements":[],"subscriptions":[]})", false},
      {"mode percent", catalog, preset_with_mode(R"("percent")"), true},
      {"mode price", catalog, preset_with_mode(R"("price")"), true},
      {"mode fixed", catalog, preset_with_mode(R"("fixed")"), false},
      {"mode in capitals", catalog, preset_with_mode(R"("Percent")"), false},
      {"mode null", catalog, preset_with_mode("null"), false},
      {"saved keys in another order", saved, R"({"expires_at":1,"origin":"o","token":"t","login":"l","extra":[]})",
       true},
      {"saved without expiry", saved, R"({"login":"l","token":"t","origin":"o"})", false},
      {"saved expiry as string", saved, R"({"login":"l","token":"t","origin":"o","expires_at":"1"})", false},
  });
  // A null expiry reads as nullopt, the same as an absent one.
  const auto grant = read_account(account_with_grant(R"({"product":"p","source":"all","expires_at":null})"));
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->entitlements.at(0).expires_at, std::nullopt);
  // Absent optional fields get their defaults: discounts nullopt, offers empty, and an empty
  // description on the bundle, which had none.
  const auto bare = read_catalog(catalog_with(""));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->discounts, std::nullopt);
  EXPECT_TRUE(bare->offers.empty());
  EXPECT_EQ(bare->bundle.description, "");
}

TEST(Records, DiscountKeysAreDecimalCounts) {
  // Discounts map a decimal count of products to a value. Keys must be ASCII digits only. A
  // leading zero is allowed, so "03" means 3, and "3" with "03" collide and are refused. Keys and
  // values must fit in 64 unsigned bits.
  const auto discounts = [](std::string_view object) {
    return read_catalog(catalog_with(R"(,"discounts":)"s + std::string(object)));
  };
  struct KeyCase {
    std::string object;
    std::optional<std::map<std::uint64_t, std::uint64_t>> expected;  // nullopt: unreadable
  };
  using Map = std::map<std::uint64_t, std::uint64_t>;
  const std::vector<KeyCase> cases = {
      {R"({"3":20,"2":0,"10":35})", Map{{2, 0}, {3, 20}, {10, 35}}},
      {R"({})", Map{}},
      {R"({"0":0})", Map{{0, 0}}},
      {R"({"03":20})", Map{{3, 20}}},
      {R"({"18446744073709551615":1})", Map{{std::numeric_limits<std::uint64_t>::max(), 1}}},
      {R"({"3":20,"03":20})", std::nullopt},
      {R"({"a":20})", std::nullopt},
      {R"({"":20})", std::nullopt},
      {R"({"+3":20})", std::nullopt},
      {R"({"-3":20})", std::nullopt},
      {R"({" 3":20})", std::nullopt},
      {R"({"3 ":20})", std::nullopt},
      {R"({"3.0":20})", std::nullopt},
      {R"({"\u0663":20})", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {R"({"18446744073709551616":1})", std::nullopt},
      {R"({"3":-1})", std::nullopt},
      {R"({"3":2.5})", std::nullopt},
      {R"({"3":null})", std::nullopt},
  };
  // An unreadable case must refuse the whole catalog. A readable one must yield exactly the
  // expected map, ordered by count since it is a std::map.
  for (const auto& c : cases) {
    const auto read = discounts(c.object);
    if (!c.expected) {
      EXPECT_FALSE(read) << c.object;
      continue;
    }
    ASSERT_TRUE(read) << c.object;
    EXPECT_EQ(read->discounts, c.expected) << c.object;
  }
  // A null discounts object reads as absent, unlike "offers":null, which refuses the catalog.
  const auto null_discounts = discounts("null");
  ASSERT_TRUE(null_discounts);
  EXPECT_EQ(null_discounts->discounts, std::nullopt);
}

TEST(Records, ReadsEveryFieldOfFullDocuments) {
  // Non-ASCII text and a negative expiry pass through. The second order has no "products" and
  // reads with an empty list.
  const auto account_read = read_account(R"({
    "login": "Анна", "entitlements": [{"product": "photo", "source": "all", "expires_at": 1700000000}],
    "subscriptions": [{"product": "all", "expires_at": -5}],
    "orders": [{"id": "o1", "product": "pdf+text", "products": ["pdf", "text"], "price": 916, "status": "pending"},
               {"id": "o2", "product": "photo", "price": 761, "status": "confirmed"}]})");
  ASSERT_TRUE(account_read);
  EXPECT_EQ(
      *account_read,
      (Account{
          .login = "Анна",
          .entitlements = {{.product = "photo", .source = "all", .expires_at = 1700000000}},
          .subscriptions = {{.product = "all", .expires_at = -5}},
          .orders = {
              {.id = "o1", .product = "pdf+text", .products = {"pdf", "text"}, .price = 916, .status = "pending"},
              {.id = "o2", .product = "photo", .products = {}, .price = 761, .status = "confirmed"}}}));

  const auto releases = read_releases(R"({"packages":[{"product":"pdf","platform":"macos",
    "architecture":"arm64","version":"1.2.0","sha256":"ab","size":42,"url":"/v2/packages/x",
    "filename":"x.zip"}]})");
  ASSERT_TRUE(releases);
  EXPECT_EQ(*releases, (Releases{{{.product = "pdf",
                                   .platform = "macos",
                                   .architecture = "arm64",
                                   .version = "1.2.0",
                                   .sha256 = "ab",
                                   .size = 42,
                                   .url = "/v2/packages/x",
                                   .filename = "x.zip"}}}));
  // A package missing its other fields is refused.
  EXPECT_FALSE(read_releases(R"({"packages":[{"product":"pdf"}]})"));

  const auto identity = read_identity(R"({"token":"t\n","login":"a\u00e9","expires_at":9})");
  ASSERT_TRUE(identity);
  EXPECT_EQ(*identity, (Identity{.login = "a\xC3\xA9", .token = "t\n", .expires_at = 9}));

  const auto offers = read_catalog(catalog_with(
      R"(,"offers":[{"name":"S","products":["a","b"],"price":5,"mode":"price","value":10},
                    {"name":"T","products":[],"price":0,"mode":"percent","value":0}])"));
  ASSERT_TRUE(offers);
  EXPECT_EQ(
      offers->offers,
      (std::vector<Preset>{{.name = "S", .products = {"a", "b"}, .price = 5, .mode = PresetMode::price, .value = 10},
                           {.name = "T", .products = {}, .price = 0, .mode = PresetMode::percent, .value = 0}}));
}

TEST(Records, BuiltInDocumentsRead) {
  // The built-in config must read with the reader used for any other config and point at the
  // build's service origin.
  const auto config = read_config(builtin_config_document());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->origin, build::service_origin);
  // The built-in document must end with a newline after its closing brace.
  EXPECT_TRUE(builtin_config_document().ends_with("}\n"));

  const auto read = builtin_catalog();
  ASSERT_TRUE(read);
  // The order of ids here must match the built-in catalog's product order, checked index by index.
  const std::vector<std::string> ids = {"photo",     "vector", "video",     "library",  "pdf",       "effects",
                                        "animation", "layout", "interface", "textures", "materials", "audio",
                                        "text",      "slides", "cad",       "sheets"};
  ASSERT_EQ(read->products.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(read->products[i].id, ids[i]) << i;
  EXPECT_EQ(read->products[0], (Product{"photo", "Фото", 761, "Ретушь, цветокоррекция и работа со слоями."}));
  EXPECT_EQ(read->products[15], (Product{"sheets", "Таблицы", 458, "Расчёты, формулы и анализ данных."}));
  EXPECT_EQ(read->bundle, (Product{"all", "Весь Quenlari", 9999, ""}));
  EXPECT_EQ(read->discounts, (std::map<std::uint64_t, std::uint64_t>{{2, 0}, {3, 20}}));
  EXPECT_TRUE(read->offers.empty());
}

TEST(Records, SmallAnswers) {
  // Only the literal true under the named key counts. A string, a number, false, a missing key, a
  // non-object, a repeated key or broken JSON all give false.
  EXPECT_TRUE(read_flag_answer(R"({"accepted":true,"other":1})", "accepted"));
  EXPECT_FALSE(read_flag_answer(R"({"accepted":"true"})", "accepted"));
  EXPECT_FALSE(read_flag_answer(R"({"accepted":1})", "accepted"));
  EXPECT_FALSE(read_flag_answer(R"({"accepted":false})", "accepted"));
  EXPECT_FALSE(read_flag_answer(R"({"reset":true})", "accepted"));
  EXPECT_FALSE(read_flag_answer(R"([true])", "accepted"));
  EXPECT_FALSE(read_flag_answer(R"({"accepted":true,"accepted":true})", "accepted"));
  EXPECT_FALSE(read_flag_answer(R"({"accepted":true)", "accepted"));

  // read_conflict gives nullopt only for a body that is not readable JSON, including one with a
  // repeated key. Any readable body without an exact known "error" string gives
  // ConflictCode::other.
  const std::vector<std::pair<std::string, std::optional<ConflictCode>>> conflicts = {
      {R"({"error":"order_already_pending"})", ConflictCode::order_already_pending},
      {R"({"error":"price_changed","detail":{}})", ConflictCode::price_changed},
      {R"({"error":"bundle_better"})", ConflictCode::bundle_better},
      {R"({"error":"Price_changed"})", ConflictCode::other},
      {R"({"error":7})", ConflictCode::other},
      {R"({"error":null})", ConflictCode::other},
      {R"({"message":"price_changed"})", ConflictCode::other},
      {R"("price_changed")", ConflictCode::other},
      {R"([])", ConflictCode::other},
      {"", std::nullopt},
      {R"({"error":"price_ch)", std::nullopt},
      {R"({"error":"price_changed","error":"price_changed"})", std::nullopt},
  };
  for (const auto& [body, code] : conflicts) EXPECT_EQ(read_conflict(body), code) << body;
}

TEST(Records, WritesCompactBodiesInByteOrder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {write_body(Credentials{.login = "anna", .password = "p \"q\"\\"}),
       R"({"login":"anna","password":"p \"q\"\\"})"},
      {write_body(Credentials{.login = "Анна\x01\x1f\t", .password = "/"}),
       R"({"login":"Анна\u0001\u001f\t","password":"/"})"},
      {write_body(ResetBody{.code = "C-1", .login = "l", .new_password = "n"}),
       R"({"code":"C-1","login":"l","new_password":"n"})"},
      {write_logout_body(), "{}"},
      {write_body(OfferOrderBody{.expected_price = 761, .product = "photo", .request_id = "00ff"}),
       R"({"expected_price":761,"product":"photo","request_id":"00ff"})"},
      {write_body(OfferOrderBody{.expected_price = std::nullopt, .product = "all", .request_id = "r"}),
       R"({"product":"all","request_id":"r"})"},
      {write_body(SetOrderBody{.expected_price = 18446744073709551615u,
                               .products = {"text", "pdf", "Z", "\xC3\xA9", "pdf"},
                               .request_id = "r"}),
       "{\"expected_price\":18446744073709551615,\"products\":[\"Z\",\"pdf\",\"pdf\",\"text\","
       "\"\xC3\xA9\"],\"request_id\":\"r\"}"},
      {write_body(SetOrderBody{.expected_price = 0, .products = {}, .request_id = ""}),
       R"({"expected_price":0,"products":[],"request_id":""})"},
      // Invalid UTF-8 becomes U+FFFD instead of an exception.
      {write_body(Credentials{.login = "a\xFF"
                                       "b",
                              .password = ""}),
       "{\"login\":\"a\xEF\xBF\xBD"
       "b\",\"password\":\"\"}"},
  };
  for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

TEST(Records, SavedIsWrittenInItsOwnOrderAndReadsBack) {
  // The minimum is spelled -9223372036854775807 - 1 because 9223372036854775808 does not fit in a
  // signed 64-bit literal before negation.
  const Saved session{.login = "анна",
                      .token = "qt_\x7f\"",
                      .origin = "https://127.0.0.1:8443/",
                      .expires_at = -9223372036854775807 - 1};
  // Saved is written in its field order (login, token, origin, expires_at), not byte order. The
  // 0x7f byte is left unescaped.
  const std::string written = write_saved(session);
  EXPECT_EQ(written,
            "{\"login\":\"анна\",\"token\":\"qt_\x7f\\\"\",\"origin\":\"https://127.0.0.1:8443/\","
            "\"expires_at\":-9223372036854775808}");
  EXPECT_EQ(read_saved(written), session);
  // White space around the document is accepted, while a trailing byte is refused, as for any JSON
  // read.
  EXPECT_EQ(read_saved(" " + written + "\n"), session);
  EXPECT_FALSE(read_saved(written + "x"));
  // The positional initializer follows Saved's member order: login, token, origin, expires_at.
  EXPECT_EQ(write_saved(Saved{"\n", "", "", 0}), R"({"login":"\n","token":"","origin":"","expires_at":0})");
}

}  // namespace
}  // namespace quenlari
