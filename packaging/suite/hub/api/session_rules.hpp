#pragma once
// Small pure rules on sessions and accounts, cheap enough for every frame.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/records.hpp"

namespace quenlari {

// Whole seconds since 1970-01-01 UTC; the largest i64 when the clock reads before 1970,
// so that everything counts as expired.
std::int64_t unix_now();

bool check_login(std::string_view login);

// The token form: the build's three-character prefix, then 43 of [A-Za-z0-9_-].
bool token_has_form(std::string_view token, std::string_view prefix);

// True when the session belongs to this client's origin, has not expired, and carries a
// valid login and token.
bool session_usable(std::string_view client_origin, const Saved& session);
bool session_usable(std::string_view client_origin, const Saved& session, std::string_view token_prefix);

// The end of the first grant for the product that is current now (its end present and later
// than unix_now); none when no grant entitles. A grant with no end never entitles, and the
// grant's source plays no part.
std::optional<std::int64_t> is_entitled(const Account& account, std::string_view product_id);

// The end of the first subscription to the product that is still running.
std::optional<std::int64_t> active_until(const Account& account, std::string_view product_id);

// Some pending order names the product, lists it, or is for the whole suite (which covers it).
bool has_pending_order(const Account& account, std::string_view product_id);

// "%d.%m.%Y" in UTC; empty when the date cannot be represented.
std::string format_expiry(std::int64_t seconds);

}  // namespace quenlari
