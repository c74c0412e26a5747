#pragma once
// The service's state in DIR/service.sqlite: accounts, tokens, recovery codes, requests,
// subscriptions, grants, published builds and settings. Secrets are kept only as digests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "database.hpp"
#include "service_result.hpp"

namespace quenlari::service {

struct AccountRecord {
  std::int64_t id = 0;
  std::string login;
  std::string password_hash;
};

struct GrantRecord {
  std::string product;
  std::string source;
  std::optional<std::int64_t> expires_at;
};

struct SubscriptionRecord {
  std::string product;
  std::int64_t expires_at = 0;
};

struct OrderRecord {
  std::string id;
  std::int64_t account = 0;
  std::string login;  // filled by all_orders only
  std::string request_id;
  std::string product;
  std::vector<std::string> products;
  std::uint64_t price = 0;
  std::string status;
  std::int64_t created_at = 0;
};

struct ReleaseRecord {
  std::string product;
  std::string platform;
  std::string architecture;
  std::string version;
  std::string sha256;
  std::uint64_t size = 0;
  std::string filename;  // the name clients see
  std::string file;      // the file's name inside DIR/packages
};

inline constexpr std::string_view kPendingStatus = "pending";
inline constexpr std::string_view kPaidStatus = "paid";
inline constexpr std::string_view kCancelledStatus = "cancelled";

class Store {
 public:
  // Creates DIR (owner only) and the schema when missing.
  static Result<Store> open(const std::filesystem::path& data_dir);
  // Opens a folder that holds service data already and creates nothing: an administrator
  // command given a mistyped folder must not leave an empty database behind.
  static Result<Store> open_existing(const std::filesystem::path& data_dir);
  // Opens a store that open() has set up (one connection per request thread).
  static Result<Store> connect(const std::filesystem::path& data_dir);

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path packages_dir() const { return data_dir_ / "packages"; }
  Database& db() { return db_; }

  Result<std::optional<std::string>> setting(std::string_view key);
  Result<void> set_setting(std::string_view key, std::string_view value);

  // False when the login is taken (compared without regard to ASCII case).
  Result<bool> add_account(std::string_view login, std::string_view password_hash, std::int64_t now);
  // Exact, case-sensitive match.
  Result<std::optional<AccountRecord>> find_account(std::string_view login);
  // Replaces the password and ends every session of the account.
  Result<void> set_password(std::int64_t account, std::string_view password_hash);

  Result<void> add_token(std::int64_t account, std::string_view token_digest, std::int64_t expires_at);
  Result<std::optional<AccountRecord>> account_for_token(std::string_view token_digest, std::int64_t now);
  Result<void> drop_token(std::string_view token_digest);
  // Makes every token of the account expire now; returns how many there were.
  Result<std::int64_t> expire_tokens(std::int64_t account, std::int64_t now);

  // A new code replaces the account's unused ones.
  Result<void> add_recovery_code(std::int64_t account, std::string_view code_digest, std::int64_t expires_at);
  // Marks the code used when it belongs to the account, is unused and not expired.
  Result<bool> use_recovery_code(std::int64_t account, std::string_view code_digest, std::int64_t now);

  Result<std::vector<GrantRecord>> grants(std::int64_t account);
  Result<std::vector<SubscriptionRecord>> subscriptions(std::int64_t account);
  // Products with a grant that has not ended.
  Result<std::set<std::string>> entitled_products(std::int64_t account, std::int64_t now);

  Result<std::vector<OrderRecord>> orders(std::int64_t account);  // newest first
  Result<std::vector<OrderRecord>> all_orders();                  // newest first, with logins
  Result<std::optional<OrderRecord>> order_by_request(std::int64_t account, std::string_view request_id);
  Result<void> add_order(std::int64_t account, const OrderRecord& order);
  Result<std::optional<OrderRecord>> order_by_id(std::string_view id);
  Result<void> set_order_status(std::string_view id, std::string_view status);
  Result<void> add_subscription(std::int64_t account, const SubscriptionRecord& subscription, std::string_view order);
  Result<void> add_grant(std::int64_t account, const GrantRecord& grant, std::string_view order);

  Result<void> add_release(const ReleaseRecord& release, std::int64_t now);
  // The newest build of each product, platform and architecture, in product order.
  Result<std::vector<ReleaseRecord>> current_releases();
  Result<std::optional<ReleaseRecord>> find_release(std::string_view product, std::string_view platform,
                                                    std::string_view sha256);

 private:
  Store(std::filesystem::path data_dir, Database db) : data_dir_(std::move(data_dir)), db_(std::move(db)) {}
  std::filesystem::path data_dir_;
  Database db_;
};

std::int64_t unix_now();

}  // namespace quenlari::service
