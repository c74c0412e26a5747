#include "api/records.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "api/json_reader.hpp"

namespace quenlari {
namespace {

using Json = nlohmann::json;

// ---- Values -------------------------------------------------------------------------------
// Each converter takes one JSON value and gives the typed value, or nullopt when the value
// has the wrong type or range. None of them accepts null.

std::optional<std::string> as_string(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get_ref<const Json::string_t&>();
}

// Only JSON integers: a fraction or an exponent (761.0, 1e2) arrives as a float and is
// refused, and so is an integer beyond 64 bits, which nlohmann also gives as a float.
std::optional<std::uint64_t> as_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
  }
  return std::nullopt;
}

std::optional<std::int64_t> as_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(unsigned_value);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<PresetMode> as_mode(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const Json::string_t&>();
  if (text == "percent") return PresetMode::percent;
  if (text == "price") return PresetMode::price;
  return std::nullopt;
}

template <class Convert>
using Converted = typename std::invoke_result_t<Convert, const Json&>::value_type;

// A list converter: an array whose every element converts, in order.
template <class Convert>
auto list_of(Convert convert) {
  return [convert](const Json& value) -> std::optional<std::vector<Converted<Convert>>> {
    if (!value.is_array()) return std::nullopt;
    std::vector<Converted<Convert>> items;
    items.reserve(value.size());
    for (const Json& element : value) {
      auto item = convert(element);
      if (!item) return std::nullopt;
      items.push_back(*std::move(item));
    }
    return items;
  };
}

// ---- Fields of one object -----------------------------------------------------------------
// Reads the fields of one JSON object; the first failure sticks, so a record reader reads
// every field and asks for the result once. Keys the record does not ask for are skipped.
class Fields {
 public:
  explicit Fields(const Json& value)
      : object_(value.is_object() ? &value.get_ref<const Json::object_t&>() : nullptr), ok_(object_ != nullptr) {}

  // Must be present and convert.
  template <class Convert>
  Converted<Convert> required(std::string_view key, Convert convert) {
    const Json* value = find(key);
    if (value == nullptr) return fail<Converted<Convert>>();
    return take(convert(*value));
  }

  // Absent gives the empty value; present (null included) must convert.
  template <class Convert>
  Converted<Convert> optional(std::string_view key, Convert convert) {
    const Json* value = find(key);
    if (value == nullptr) return {};
    return take(convert(*value));
  }

  // Absent or null gives none; anything else must convert.
  template <class Convert>
  std::optional<Converted<Convert>> nullable(std::string_view key, Convert convert) {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    auto converted = convert(*value);
    if (!converted) ok_ = false;
    return converted;
  }

  template <class Record>
  std::optional<Record> result(Record&& record) const {
    if (!ok_) return std::nullopt;
    return std::optional<Record>(std::forward<Record>(record));
  }

 private:
  const Json* find(std::string_view key) const {
    if (object_ == nullptr) return nullptr;
    const auto it = object_->find(key);
    return it == object_->end() ? nullptr : &it->second;
  }

  template <class T>
  T fail() {
    ok_ = false;
    return T{};
  }

  template <class T>
  T take(std::optional<T>&& value) {
    if (!value) return fail<T>();
    return *std::move(value);
  }

  const Json::object_t* object_;
  bool ok_;
};

// ---- Records ------------------------------------------------------------------------------

std::optional<Config> as_config(const Json& value) {
  Fields f(value);
  Config config{.origin = f.required("origin", as_string)};
  return f.result(std::move(config));
}

std::optional<Product> as_product(const Json& value) {
  Fields f(value);
  Product product{
      .id = f.required("id", as_string),
      .name = f.required("name", as_string),
      .price = f.required("price", as_u64),
      .description = f.optional("description", as_string),
  };
  return f.result(std::move(product));
}

std::optional<Preset> as_preset(const Json& value) {
  Fields f(value);
  Preset preset{
      .name = f.required("name", as_string),
      .products = f.required("products", list_of(as_string)),
      .price = f.required("price", as_u64),
      .mode = f.required("mode", as_mode),
      .value = f.required("value", as_u64),
  };
  return f.result(std::move(preset));
}

// A discount key is the count of programs written in ASCII decimal digits: non-empty, no
// sign, no white space, fitting 64 bits. Leading zeros are allowed ("03" is 3), so two keys
// that name the same count ("3" and "03") collide like a repeated key and are refused.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return count;
}

std::optional<std::map<std::uint64_t, std::uint64_t>> as_discounts(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  std::map<std::uint64_t, std::uint64_t> discounts;
  for (const auto& [key, percent] : value.get_ref<const Json::object_t&>()) {
    const auto count = parse_count(key);
    const auto amount = as_u64(percent);
    if (!count || !amount) return std::nullopt;
    if (!discounts.emplace(*count, *amount).second) return std::nullopt;
  }
  return discounts;
}

std::optional<Catalog> as_catalog(const Json& value) {
  Fields f(value);
  Catalog catalog{
      .products = f.required("products", list_of(as_product)),
      .bundle = f.required("bundle", as_product),
      .discounts = f.nullable("discounts", as_discounts),
      .offers = f.optional("offers", list_of(as_preset)),
  };
  return f.result(std::move(catalog));
}

std::optional<Identity> as_identity(const Json& value) {
  Fields f(value);
  Identity identity{
      .login = f.required("login", as_string),
      .token = f.required("token", as_string),
      .expires_at = f.required("expires_at", as_i64),
  };
  return f.result(std::move(identity));
}

std::optional<Grant> as_grant(const Json& value) {
  Fields f(value);
  Grant grant{
      .product = f.required("product", as_string),
      .source = f.required("source", as_string),
      .expires_at = f.nullable("expires_at", as_i64),
  };
  return f.result(std::move(grant));
}

std::optional<Subscription> as_subscription(const Json& value) {
  Fields f(value);
  Subscription subscription{
      .product = f.required("product", as_string),
      .expires_at = f.required("expires_at", as_i64),
  };
  return f.result(std::move(subscription));
}

std::optional<Order> as_order(const Json& value) {
  Fields f(value);
  Order order{
      .id = f.required("id", as_string),
      .product = f.required("product", as_string),
      .products = f.optional("products", list_of(as_string)),
      .price = f.required("price", as_u64),
      .status = f.required("status", as_string),
  };
  return f.result(std::move(order));
}

std::optional<Account> as_account(const Json& value) {
  Fields f(value);
  Account account{
      .login = f.required("login", as_string),
      .entitlements = f.required("entitlements", list_of(as_grant)),
      .subscriptions = f.required("subscriptions", list_of(as_subscription)),
      .orders = f.required("orders", list_of(as_order)),
  };
  return f.result(std::move(account));
}

std::optional<Package> as_package(const Json& value) {
  Fields f(value);
  Package package{
      .product = f.required("product", as_string),
      .platform = f.required("platform", as_string),
      .architecture = f.required("architecture", as_string),
      .version = f.required("version", as_string),
      .sha256 = f.required("sha256", as_string),
      .size = f.required("size", as_u64),
      .url = f.required("url", as_string),
      .filename = f.required("filename", as_string),
  };
  return f.result(std::move(package));
}

std::optional<Releases> as_releases(const Json& value) {
  Fields f(value);
  Releases releases{.packages = f.required("packages", list_of(as_package))};
  return f.result(std::move(releases));
}

std::optional<Saved> as_saved(const Json& value) {
  Fields f(value);
  Saved saved{
      .login = f.required("login", as_string),
      .token = f.required("token", as_string),
      .origin = f.required("origin", as_string),
      .expires_at = f.required("expires_at", as_i64),
  };
  return f.result(std::move(saved));
}

template <class Convert>
std::optional<Converted<Convert>> read_document(std::string_view bytes, Convert convert) {
  const auto value = read_json(bytes);
  if (!value) return std::nullopt;
  return convert(*value);
}

// ---- Writing ------------------------------------------------------------------------------

// Compact, UTF-8 kept as it is, control characters as lower-case \u00xx. Invalid UTF-8 in a
// string is written as U+FFFD instead of throwing, so writing never fails and the result is
// always valid JSON.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::optional<Config> read_config(std::string_view bytes) { return read_document(bytes, as_config); }
std::optional<Catalog> read_catalog(std::string_view bytes) { return read_document(bytes, as_catalog); }
std::optional<Identity> read_identity(std::string_view bytes) { return read_document(bytes, as_identity); }
std::optional<Account> read_account(std::string_view bytes) { return read_document(bytes, as_account); }
std::optional<Releases> read_releases(std::string_view bytes) { return read_document(bytes, as_releases); }
std::optional<Order> read_order(std::string_view bytes) { return read_document(bytes, as_order); }
std::optional<Saved> read_saved(std::string_view bytes) { return read_document(bytes, as_saved); }

bool read_flag_answer(std::string_view bytes, std::string_view key) {
  const auto value = read_json(bytes);
  if (!value || !value->is_object()) return false;
  const auto& members = value->get_ref<const Json::object_t&>();
  const auto it = members.find(key);
  return it != members.end() && it->second.is_boolean() && it->second.get<bool>();
}

// A readable body that is not an object, or an object without a known string code under
// "error", gives `other`; only an unreadable body gives nullopt.
std::optional<ConflictCode> read_conflict(std::string_view bytes) {
  const auto value = read_json(bytes);
  if (!value) return std::nullopt;
  if (!value->is_object()) return ConflictCode::other;
  const auto& members = value->get_ref<const Json::object_t&>();
  const auto it = members.find(std::string_view("error"));
  if (it == members.end() || !it->second.is_string()) return ConflictCode::other;
  const auto& code = it->second.get_ref<const Json::string_t&>();
  if (code == "order_already_pending") return ConflictCode::order_already_pending;
  if (code == "price_changed") return ConflictCode::price_changed;
  if (code == "bundle_better") return ConflictCode::bundle_better;
  return ConflictCode::other;
}

// The request bodies go through nlohmann's object, a std::map: keys come out in byte order.
std::string write_body(const Credentials& body) {
  return dump(Json{{"login", body.login}, {"password", body.password}});
}

std::string write_body(const ResetBody& body) {
  return dump(Json{{"code", body.code}, {"login", body.login}, {"new_password", body.new_password}});
}

std::string write_logout_body() { return dump(Json::object()); }

std::string write_body(const OfferOrderBody& body) {
  Json json{{"product", body.product}, {"request_id", body.request_id}};
  if (body.expected_price) json["expected_price"] = *body.expected_price;
  return dump(json);
}

std::string write_body(const SetOrderBody& body) {
  std::vector<std::string> products = body.products;
  std::sort(products.begin(), products.end());  // std::string compares bytes as unsigned
  return dump(Json{
      {"expected_price", body.expected_price}, {"products", std::move(products)}, {"request_id", body.request_id}});
}

// The stored session keeps its own field order, not byte order.
std::string write_saved(const Saved& saved) {
  return fmt::format(R"({{"login":{},"token":{},"origin":{},"expires_at":{}}})", dump(Json(saved.login)),
                     dump(Json(saved.token)), dump(Json(saved.origin)), saved.expires_at);
}

}  // namespace quenlari
