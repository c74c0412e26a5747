#pragma once
// The records exchanged with the service, the stored session record, and the request bodies.
// Readers are strict about types, required keys and repeated keys, lenient about unknown keys.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/service_text.hpp"

namespace quenlari {

struct Config {
  std::string origin;
  bool operator==(const Config&) const = default;
};

struct Product {
  std::string id;
  std::string name;
  std::uint64_t price = 0;
  std::string description;
  bool operator==(const Product&) const = default;
};

enum class PresetMode { percent, price };

struct Preset {
  std::string name;
  std::vector<std::string> products;
  std::uint64_t price = 0;
  PresetMode mode = PresetMode::percent;
  std::uint64_t value = 0;
  bool operator==(const Preset&) const = default;
};

// The product id of the whole suite: the catalogue's bundle, its orders and subscriptions.
inline constexpr std::string_view whole_suite_id = "all";

struct Catalog {
  std::vector<Product> products;
  Product bundle;
  // Count of programs → percentage; absent when the service sent none (or null).
  std::optional<std::map<std::uint64_t, std::uint64_t>> discounts;
  std::vector<Preset> offers;
  bool operator==(const Catalog&) const = default;
};

struct Identity {
  std::string login;
  std::string token;
  std::int64_t expires_at = 0;
  bool operator==(const Identity&) const = default;
};

struct Grant {
  std::string product;
  std::string source;
  std::optional<std::int64_t> expires_at;
  bool operator==(const Grant&) const = default;
};

struct Subscription {
  std::string product;
  std::int64_t expires_at = 0;
  bool operator==(const Subscription&) const = default;
};

struct Order {
  std::string id;
  std::string product;
  std::vector<std::string> products;
  std::uint64_t price = 0;
  std::string status;
  bool operator==(const Order&) const = default;
};

struct Account {
  std::string login;
  std::vector<Grant> entitlements;
  std::vector<Subscription> subscriptions;
  std::vector<Order> orders;
  bool operator==(const Account&) const = default;
};

struct Package {
  std::string product;
  std::string platform;
  std::string architecture;
  std::string version;
  std::string sha256;
  std::uint64_t size = 0;
  std::string url;
  std::string filename;
  bool operator==(const Package&) const = default;
};

struct Releases {
  std::vector<Package> packages;
  bool operator==(const Releases&) const = default;
};

// The stored session.
struct Saved {
  std::string login;
  std::string token;
  std::string origin;
  std::int64_t expires_at = 0;
  bool operator==(const Saved&) const = default;
};

struct Credentials {
  std::string login;
  std::string password;
};

struct ResetBody {
  std::string code;
  std::string login;
  std::string new_password;
};

struct OfferOrderBody {
  std::optional<std::uint64_t> expected_price;
  std::string product;
  std::string request_id;
};

struct SetOrderBody {
  std::uint64_t expected_price = 0;
  std::vector<std::string> products;  // written in ascending byte order
  std::string request_id;
};

// Readers: the record, or nullopt when the document is unreadable. The caller turns
// unreadable into the malformed-data text.
std::optional<Config> read_config(std::string_view bytes);
std::optional<Catalog> read_catalog(std::string_view bytes);
std::optional<Identity> read_identity(std::string_view bytes);
std::optional<Account> read_account(std::string_view bytes);
std::optional<Releases> read_releases(std::string_view bytes);
std::optional<Order> read_order(std::string_view bytes);
std::optional<Saved> read_saved(std::string_view bytes);

// Small answers that are not records: true when the document reads and `key` holds the
// literal true (register: accepted, password/reset: reset, logout: logged_out).
bool read_flag_answer(std::string_view bytes, std::string_view key);

// The 409 answer of orders.
enum class ConflictCode { order_already_pending, price_changed, bundle_better, other };
// nullopt when the body is not readable JSON; otherwise the code found under "error".
std::optional<ConflictCode> read_conflict(std::string_view bytes);

// Writers: compact JSON, keys in ascending byte order (Saved in its own field order).
std::string write_body(const Credentials& body);
std::string write_body(const ResetBody& body);
std::string write_logout_body();
std::string write_body(const OfferOrderBody& body);
std::string write_body(const SetOrderBody& body);
std::string write_saved(const Saved& saved);

// The built-in documents, read on every call.
std::string_view builtin_config_document();
std::string_view builtin_catalog_document();
Outcome<Catalog> builtin_catalog();

}  // namespace quenlari
