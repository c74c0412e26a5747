#include "store.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "catalog.hpp"

namespace quenlari::service {

namespace {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY,
  login TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
  digest TEXT PRIMARY KEY,
  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS recovery_codes(
  id INTEGER PRIMARY KEY,
  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  digest TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS orders(
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  request_id TEXT NOT NULL,
  product TEXT NOT NULL,
  products TEXT NOT NULL,
  price INTEGER NOT NULL,
  status TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE(account, request_id));
CREATE TABLE IF NOT EXISTS subscriptions(
  id INTEGER PRIMARY KEY,
  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  product TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  order_id TEXT);
CREATE TABLE IF NOT EXISTS grants(
  id INTEGER PRIMARY KEY,
  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  product TEXT NOT NULL,
  source TEXT NOT NULL,
  expires_at INTEGER,
  order_id TEXT);
CREATE TABLE IF NOT EXISTS releases(
  id INTEGER PRIMARY KEY,
  product TEXT NOT NULL,
  platform TEXT NOT NULL,
  architecture TEXT NOT NULL,
  version TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  filename TEXT NOT NULL,
  file TEXT NOT NULL,
  published_at INTEGER NOT NULL,
  UNIQUE(product, platform, sha256));
)sql";

std::vector<std::string> products_from_json(const std::string& text) {
  std::vector<std::string> products;
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_array()) {
    for (const auto& item : doc) {
      if (item.is_string()) products.push_back(item.get<std::string>());
    }
  }
  return products;
}

// Columns: id, account, request_id, product, products, price, status, created_at[, login].
constexpr std::string_view kOrderColumns =
    "o.id, o.account, o.request_id, o.product, o.products, o.price, o.status, o.created_at";

OrderRecord order_from_row(const Row& row) {
  OrderRecord order;
  order.id = as_text(row[0]);
  order.account = as_int(row[1]);
  order.request_id = as_text(row[2]);
  order.product = as_text(row[3]);
  order.products = products_from_json(as_text(row[4]));
  order.price = static_cast<std::uint64_t>(as_int(row[5]));
  order.status = as_text(row[6]);
  order.created_at = as_int(row[7]);
  if (row.size() > 8) order.login = as_text(row[8]);
  return order;
}

Result<std::vector<OrderRecord>> orders_from(Result<std::vector<Row>> rows) {
  if (!rows) return failure(rows.error());
  std::vector<OrderRecord> orders;
  for (const auto& row : *rows) orders.push_back(order_from_row(row));
  return orders;
}

Result<std::optional<OrderRecord>> first_order(Result<std::vector<Row>> rows) {
  if (!rows) return failure(rows.error());
  if (rows->empty()) return std::optional<OrderRecord>();
  return std::optional<OrderRecord>(order_from_row(rows->front()));
}

ReleaseRecord release_from_row(const Row& row) {
  return {as_text(row[0]), as_text(row[1]), as_text(row[2]),
          as_text(row[3]), as_text(row[4]), static_cast<std::uint64_t>(as_int(row[5])),
          as_text(row[6]), as_text(row[7])};
}

constexpr std::string_view kReleaseColumns = "product, platform, architecture, version, sha256, size, filename, file";

Result<void> done(Result<std::int64_t> changed) {
  if (!changed) return failure(changed.error());
  return {};
}

}  // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<Store> Store::open(const std::filesystem::path& data_dir) {
  std::error_code error;
  // Only a folder made here is narrowed to its owner; an existing one keeps its permissions.
  if (std::filesystem::create_directories(data_dir, error)) {
    std::filesystem::permissions(data_dir, std::filesystem::perms::owner_all, error);
  }
  if (error) return failure("cannot create " + data_dir.string() + ": " + error.message());
  std::filesystem::create_directories(data_dir / "packages", error);
  if (error) return failure("cannot create " + (data_dir / "packages").string() + ": " + error.message());
  auto db = Database::open(data_dir / "service.sqlite");
  if (!db) return failure(db.error());
  if (auto created = db->script(kSchema); !created) return failure(created.error());
  return Store(data_dir, std::move(*db));
}

Result<Store> Store::open_existing(const std::filesystem::path& data_dir) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(data_dir / "service.sqlite", error)) {
    return failure(
        fmt::format("{} holds no service data (no service.sqlite); start the service on it first: "
                    "quenlari-service serve --data {}",
                    data_dir.string(), data_dir.string()));
  }
  auto db = Database::open(data_dir / "service.sqlite", Database::Missing::fail);
  if (!db) return failure(db.error());
  if (auto created = db->script(kSchema); !created) return failure(created.error());
  std::filesystem::create_directories(data_dir / "packages", error);
  if (error) return failure("cannot create " + (data_dir / "packages").string() + ": " + error.message());
  return Store(data_dir, std::move(*db));
}

Result<Store> Store::connect(const std::filesystem::path& data_dir) {
  auto db = Database::open(data_dir / "service.sqlite");
  if (!db) return failure(db.error());
  return Store(data_dir, std::move(*db));
}

Result<std::optional<std::string>> Store::setting(std::string_view key) {
  auto rows = db_.query("SELECT value FROM settings WHERE key = ?", {std::string(key)});
  if (!rows) return failure(rows.error());
  if (rows->empty()) return std::optional<std::string>();
  return std::optional<std::string>(as_text(rows->front()[0]));
}

Result<void> Store::set_setting(std::string_view key, std::string_view value) {
  return done(db_.execute(
      "INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {std::string(key), std::string(value)}));
}

Result<bool> Store::add_account(std::string_view login, std::string_view password_hash, std::int64_t now) {
  auto changed =
      db_.execute("INSERT INTO accounts(login, password_hash, created_at) VALUES(?, ?, ?) ON CONFLICT DO NOTHING",
                  {std::string(login), std::string(password_hash), now});
  if (!changed) return failure(changed.error());
  return *changed == 1;
}

Result<std::optional<AccountRecord>> Store::find_account(std::string_view login) {
  // The column compares without case; the login itself must match exactly.
  auto rows =
      db_.query("SELECT id, login, password_hash FROM accounts WHERE login = ? COLLATE BINARY", {std::string(login)});
  if (!rows) return failure(rows.error());
  if (rows->empty()) return std::optional<AccountRecord>();
  const auto& row = rows->front();
  return std::optional<AccountRecord>(AccountRecord{as_int(row[0]), as_text(row[1]), as_text(row[2])});
}

Result<void> Store::set_password(std::int64_t account, std::string_view password_hash) {
  if (auto changed =
          db_.execute("UPDATE accounts SET password_hash = ? WHERE id = ?", {std::string(password_hash), account});
      !changed) {
    return failure(changed.error());
  }
  return done(db_.execute("DELETE FROM tokens WHERE account = ?", {account}));
}

Result<void> Store::add_token(std::int64_t account, std::string_view token_digest, std::int64_t expires_at) {
  // Expired tokens are of no use to anyone: clear them while here.
  if (auto cleared = db_.execute("DELETE FROM tokens WHERE account = ? AND expires_at <= ?", {account, unix_now()});
      !cleared) {
    return failure(cleared.error());
  }
  return done(db_.execute("INSERT INTO tokens(digest, account, expires_at) VALUES(?, ?, ?)",
                          {std::string(token_digest), account, expires_at}));
}

Result<std::optional<AccountRecord>> Store::account_for_token(std::string_view token_digest, std::int64_t now) {
  auto rows = db_.query(
      "SELECT a.id, a.login, a.password_hash FROM tokens t JOIN accounts a ON a.id = t.account "
      "WHERE t.digest = ? AND t.expires_at > ?",
      {std::string(token_digest), now});
  if (!rows) return failure(rows.error());
  if (rows->empty()) return std::optional<AccountRecord>();
  const auto& row = rows->front();
  return std::optional<AccountRecord>(AccountRecord{as_int(row[0]), as_text(row[1]), as_text(row[2])});
}

Result<void> Store::drop_token(std::string_view token_digest) {
  return done(db_.execute("DELETE FROM tokens WHERE digest = ?", {std::string(token_digest)}));
}

Result<std::int64_t> Store::expire_tokens(std::int64_t account, std::int64_t now) {
  return db_.execute("UPDATE tokens SET expires_at = ? WHERE account = ? AND expires_at > ?", {now, account, now});
}

Result<void> Store::add_recovery_code(std::int64_t account, std::string_view code_digest, std::int64_t expires_at) {
  if (auto cleared = db_.execute("DELETE FROM recovery_codes WHERE account = ? AND used = 0", {account}); !cleared) {
    return failure(cleared.error());
  }
  return done(db_.execute("INSERT INTO recovery_codes(account, digest, expires_at) VALUES(?, ?, ?)",
                          {account, std::string(code_digest), expires_at}));
}

Result<bool> Store::use_recovery_code(std::int64_t account, std::string_view code_digest, std::int64_t now) {
  auto changed = db_.execute(
      "UPDATE recovery_codes SET used = 1 WHERE account = ? AND digest = ? AND used = 0 AND expires_at > ?",
      {account, std::string(code_digest), now});
  if (!changed) return failure(changed.error());
  return *changed > 0;
}

Result<std::vector<GrantRecord>> Store::grants(std::int64_t account) {
  auto rows = db_.query("SELECT product, source, expires_at FROM grants WHERE account = ? ORDER BY id", {account});
  if (!rows) return failure(rows.error());
  std::vector<GrantRecord> grants;
  for (const auto& row : *rows) {
    GrantRecord grant{as_text(row[0]), as_text(row[1]), std::nullopt};
    if (!is_null(row[2])) grant.expires_at = as_int(row[2]);
    grants.push_back(std::move(grant));
  }
  return grants;
}

Result<std::vector<SubscriptionRecord>> Store::subscriptions(std::int64_t account) {
  auto rows = db_.query("SELECT product, expires_at FROM subscriptions WHERE account = ? ORDER BY id", {account});
  if (!rows) return failure(rows.error());
  std::vector<SubscriptionRecord> subscriptions;
  for (const auto& row : *rows) subscriptions.push_back({as_text(row[0]), as_int(row[1])});
  return subscriptions;
}

Result<std::set<std::string>> Store::entitled_products(std::int64_t account, std::int64_t now) {
  auto rows = db_.query("SELECT DISTINCT product FROM grants WHERE account = ? AND expires_at > ?", {account, now});
  if (!rows) return failure(rows.error());
  std::set<std::string> products;
  for (const auto& row : *rows) products.insert(as_text(row[0]));
  return products;
}

Result<std::vector<OrderRecord>> Store::orders(std::int64_t account) {
  return orders_from(db_.query(
      std::string("SELECT ") + std::string(kOrderColumns) + " FROM orders o WHERE o.account = ? ORDER BY o.seq DESC",
      {account}));
}

Result<std::vector<OrderRecord>> Store::all_orders() {
  return orders_from(db_.query(std::string("SELECT ") + std::string(kOrderColumns) +
                               ", a.login FROM orders o JOIN accounts a ON a.id = o.account ORDER BY o.seq DESC"));
}

Result<std::optional<OrderRecord>> Store::order_by_request(std::int64_t account, std::string_view request_id) {
  return first_order(db_.query(
      std::string("SELECT ") + std::string(kOrderColumns) + " FROM orders o WHERE o.account = ? AND o.request_id = ?",
      {account, std::string(request_id)}));
}

Result<std::optional<OrderRecord>> Store::order_by_id(std::string_view id) {
  return first_order(db_.query(std::string("SELECT ") + std::string(kOrderColumns) + " FROM orders o WHERE o.id = ?",
                               {std::string(id)}));
}

Result<void> Store::add_order(std::int64_t account, const OrderRecord& order) {
  return done(
      db_.execute("INSERT INTO orders(id, account, request_id, product, products, price, status, created_at) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                  {order.id, account, order.request_id, order.product, nlohmann::json(order.products).dump(),
                   static_cast<std::int64_t>(order.price), order.status, order.created_at}));
}

Result<void> Store::set_order_status(std::string_view id, std::string_view status) {
  return done(db_.execute("UPDATE orders SET status = ? WHERE id = ?", {std::string(status), std::string(id)}));
}

Result<void> Store::add_subscription(std::int64_t account, const SubscriptionRecord& subscription,
                                     std::string_view order) {
  return done(db_.execute("INSERT INTO subscriptions(account, product, expires_at, order_id) VALUES(?, ?, ?, ?)",
                          {account, subscription.product, subscription.expires_at, std::string(order)}));
}

Result<void> Store::add_grant(std::int64_t account, const GrantRecord& grant, std::string_view order) {
  Value expires = nullptr;
  if (grant.expires_at) expires = *grant.expires_at;
  return done(db_.execute("INSERT INTO grants(account, product, source, expires_at, order_id) VALUES(?, ?, ?, ?, ?)",
                          {account, grant.product, grant.source, expires, std::string(order)}));
}

Result<void> Store::add_release(const ReleaseRecord& release, std::int64_t now) {
  return done(db_.execute(
      "INSERT INTO releases(product, platform, architecture, version, sha256, size, filename, file, published_at) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {release.product, release.platform, release.architecture, release.version, release.sha256,
       static_cast<std::int64_t>(release.size), release.filename, release.file, now}));
}

Result<std::vector<ReleaseRecord>> Store::current_releases() {
  auto rows =
      db_.query(std::string("SELECT ") + std::string(kReleaseColumns) +
                " FROM releases WHERE id IN (SELECT MAX(id) FROM releases GROUP BY product, platform, architecture)"
                " ORDER BY id");
  if (!rows) return failure(rows.error());
  std::vector<ReleaseRecord> releases;
  // In the catalogue's product order, then in publishing order.
  for (const auto& id : product_ids()) {
    for (const auto& row : *rows) {
      if (as_text(row[0]) == id) releases.push_back(release_from_row(row));
    }
  }
  return releases;
}

Result<std::optional<ReleaseRecord>> Store::find_release(std::string_view product, std::string_view platform,
                                                         std::string_view sha256) {
  auto rows = db_.query(std::string("SELECT ") + std::string(kReleaseColumns) +
                            " FROM releases WHERE product = ? AND platform = ? AND sha256 = ?",
                        {std::string(product), std::string(platform), std::string(sha256)});
  if (!rows) return failure(rows.error());
  if (rows->empty()) return std::optional<ReleaseRecord>();
  return std::optional<ReleaseRecord>(release_from_row(rows->front()));
}

}  // namespace quenlari::service
