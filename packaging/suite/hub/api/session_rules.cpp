#include "api/session_rules.hpp"

#include <algorithm>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "api/unix_time.hpp"
#include "build_settings.hpp"

namespace quenlari {
namespace {

constexpr std::size_t token_body_length = 43;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int64_t unix_seconds(std::chrono::system_clock::time_point reading) {
  // floor, so that half a second before 1970 is already "before 1970".
  const auto seconds = std::chrono::floor<std::chrono::seconds>(reading.time_since_epoch()).count();
  if (seconds < 0) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(seconds);
}

std::int64_t unix_now() { return unix_seconds(std::chrono::system_clock::now()); }

bool check_login(std::string_view login) {
  if (login.size() < 3 || login.size() > 64 || !is_ascii_letter(login.front())) {
    return false;
  }
  const bool allowed = std::all_of(login.begin(), login.end(), [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '-' || c == '_';
  });
  // Reserved for the vendor's own accounts.
  return allowed && !login.starts_with("qn-") && !login.starts_with("suite-");
}

bool token_has_form(std::string_view token, std::string_view prefix) {
  if (token.size() != prefix.size() + token_body_length || !token.starts_with(prefix)) {
    return false;
  }
  const auto body = token.substr(prefix.size());
  return std::all_of(body.begin(), body.end(),
                     [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_'; });
}

bool session_usable(std::string_view client_origin, const Saved& session) {
  return session_usable(client_origin, session, build::token_prefix);
}

bool session_usable(std::string_view client_origin, const Saved& session, std::string_view token_prefix) {
  return session.origin == client_origin && unix_now() < session.expires_at && check_login(session.login) &&
         token_has_form(session.token, token_prefix);
}

std::optional<std::int64_t> is_entitled(const Account& account, std::string_view product_id) {
  const auto now = unix_now();
  for (const auto& grant : account.entitlements) {
    if (grant.product == product_id && grant.expires_at && *grant.expires_at > now) {
      return grant.expires_at;
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> active_until(const Account& account, std::string_view product_id) {
  const auto now = unix_now();
  for (const auto& subscription : account.subscriptions) {
    if (subscription.product == product_id && subscription.expires_at > now) {
      return subscription.expires_at;
    }
  }
  return std::nullopt;
}

bool has_pending_order(const Account& account, std::string_view product_id) {
  // A whole-suite order covers every program: a request for any of them while it waits could
  // only be refused.
  return std::any_of(account.orders.begin(), account.orders.end(), [product_id](const Order& order) {
    return order.status == "pending" &&
           (order.product == product_id || order.product == whole_suite_id ||
            std::find(order.products.begin(), order.products.end(), product_id) != order.products.end());
  });
}

std::string format_expiry(std::int64_t seconds) {
  static_assert(sizeof(std::time_t) >= sizeof(std::int64_t), "time_t must hold every i64 second");
  const auto time = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (gmtime_r(&time, &tm) == nullptr) {
    return {};
  }
  // Four-digit years only, so that every date has the same form; the year is always padded
  // to four digits (0005, not 5), which strftime does not promise everywhere.
  const long long year = static_cast<long long>(tm.tm_year) + 1900;
  if (year < 0 || year > 9999) {
    return {};
  }
  return fmt::format("{:02}.{:02}.{:04}", tm.tm_mday, tm.tm_mon + 1, year);
}

}  // namespace quenlari
