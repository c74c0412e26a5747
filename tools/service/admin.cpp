#include "admin.hpp"

#include <ctime>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "account_rules.hpp"
#include "catalog.hpp"
#include "secrets.hpp"

namespace quenlari::service {

namespace {

Result<OrderRecord> pending_order(Store& store, std::string_view order_id) {
  auto order = store.order_by_id(order_id);
  if (!order) return failure(order.error());
  if (!*order) return failure(fmt::format("no request {:?}", order_id));
  if ((*order)->status != kPendingStatus) {
    return failure(fmt::format("request {} is {}, not {}", order_id, (*order)->status, kPendingStatus));
  }
  return std::move(**order);
}

Result<AccountRecord> account_of(Store& store, std::string_view login) {
  auto account = store.find_account(login);
  if (!account) return failure(account.error());
  if (!*account) return failure(fmt::format("no account {:?}", login));
  return std::move(**account);
}

}  // namespace

std::string format_utc(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char text[64] = {};
  if (gmtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

Result<std::string> confirm_order(Store& store, std::string_view order_id, std::int64_t days, std::int64_t now) {
  if (days < 1 || days > 36600) return failure("the subscription must last 1 to 36600 days");
  auto transaction = Transaction::begin(store.db());
  if (!transaction) return failure(transaction.error());
  auto order = pending_order(store, order_id);
  if (!order) return failure(order.error());
  const std::int64_t ends = now + days * kDay;

  std::vector<std::pair<std::string, std::string>> grants;  // product, source
  std::vector<std::string> subscriptions;
  if (order->product == kBundleId) {
    subscriptions.push_back(std::string(kBundleId));
    for (const auto& id : product_ids()) grants.emplace_back(id, std::string(kBundleId));
  } else if (!order->products.empty()) {
    for (const auto& id : order->products) {
      subscriptions.push_back(id);
      grants.emplace_back(id, "set");
    }
  } else {
    subscriptions.push_back(order->product);
    grants.emplace_back(order->product, order->product);
  }
  for (const auto& product : subscriptions) {
    if (auto added = store.add_subscription(order->account, {product, ends}, order->id); !added) {
      return failure(added.error());
    }
  }
  for (const auto& [product, source] : grants) {
    if (auto added = store.add_grant(order->account, {product, source, ends}, order->id); !added) {
      return failure(added.error());
    }
  }
  if (auto set = store.set_order_status(order->id, kPaidStatus); !set) return failure(set.error());
  if (auto committed = transaction->commit(); !committed) return failure(committed.error());
  return fmt::format("request {} is {}: {} until {}", order->id, kPaidStatus, fmt::join(subscriptions, ", "),
                     format_utc(ends));
}

Result<void> cancel_order(Store& store, std::string_view order_id) {
  auto transaction = Transaction::begin(store.db());
  if (!transaction) return failure(transaction.error());
  auto order = pending_order(store, order_id);
  if (!order) return failure(order.error());
  if (auto set = store.set_order_status(order->id, kCancelledStatus); !set) return failure(set.error());
  return transaction->commit();
}

Result<std::vector<std::string>> list_orders(Store& store) {
  auto orders = store.all_orders();
  if (!orders) return failure(orders.error());
  std::vector<std::string> lines;
  for (const auto& order : *orders) {
    lines.push_back(fmt::format("{}  {:<9}  {:>6} RUB  {}  {}  {}", order.id, order.status, order.price,
                                order.product, order.login, format_utc(order.created_at)));
  }
  return lines;
}

Result<IssuedCode> issue_recovery_code(Store& store, std::string_view login, std::int64_t valid_for,
                                       std::int64_t now) {
  if (valid_for < 60 || valid_for > 30 * kDay) return failure("a code must stay valid 60 seconds to 30 days");
  auto account = account_of(store, login);
  if (!account) return failure(account.error());
  auto code = new_recovery_code();
  if (!code) return failure(code.error());
  IssuedCode issued{*code, now + valid_for};
  if (auto added =
          store.add_recovery_code(account->id, sha256_hex(normalise_recovery_code(*code)), issued.expires_at);
      !added) {
    return failure(added.error());
  }
  return issued;
}

Result<void> add_account(Store& store, std::string_view login, std::string_view password) {
  if (!valid_login(login)) return failure(fmt::format("{:?} breaks the login rule", login));
  if (!valid_password(password)) return failure("the password must have 12 to 256 characters");
  auto hash = hash_password(password);
  if (!hash) return failure(hash.error());
  auto added = store.add_account(login, *hash, unix_now());
  if (!added) return failure(added.error());
  if (!*added) return failure(fmt::format("the login {:?} is taken", login));
  return {};
}

Result<void> set_catalog(Store& store, std::string_view name) {
  if (!catalog_set(name)) {
    return failure(fmt::format("no catalogue set {:?}; there are: {}", name, fmt::join(catalog_set_names(), ", ")));
  }
  return store.set_setting("catalog", name);
}

Result<std::int64_t> expire_tokens(Store& store, std::string_view login) {
  auto account = account_of(store, login);
  if (!account) return failure(account.error());
  return store.expire_tokens(account->id, unix_now());
}

}  // namespace quenlari::service
