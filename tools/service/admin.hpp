#pragma once
// What a person at the vendor does by hand: confirm or cancel requests, hand out recovery
// codes, add accounts, choose the price list, end sessions. Works on the store directly, also
// while the server runs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service_result.hpp"
#include "store.hpp"

namespace quenlari::service {

inline constexpr std::int64_t kDay = 24 * 3600;

// Marks a pending request "paid" and adds the subscription and grants it pays for, ending
// `days` days from now: for `all` a grant per program with source `all`; for one program a grant
// with source its id; for an own set a subscription and a grant (source "set") per program.
// Returns a one-line summary.
Result<std::string> confirm_order(Store& store, std::string_view order_id, std::int64_t days, std::int64_t now);

// Marks a pending request "cancelled"; its programs can be requested again.
Result<void> cancel_order(Store& store, std::string_view order_id);

// One line per request, newest first: id, status, price, product, login.
Result<std::vector<std::string>> list_orders(Store& store);

struct IssuedCode {
  std::string code;
  std::int64_t expires_at = 0;
};

// A fresh single-use code; it replaces the account's unused ones.
Result<IssuedCode> issue_recovery_code(Store& store, std::string_view login, std::int64_t valid_for,
                                       std::int64_t now);

Result<void> add_account(Store& store, std::string_view login, std::string_view password);

Result<void> set_catalog(Store& store, std::string_view name);

// Ends every session of the login; returns how many there were.
Result<std::int64_t> expire_tokens(Store& store, std::string_view login);

// "2026-01-31 12:00:00 UTC".
std::string format_utc(std::int64_t seconds);

}  // namespace quenlari::service
