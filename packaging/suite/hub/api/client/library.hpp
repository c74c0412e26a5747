#pragma once
// The library refresh: the account, the price list and the builds for this Mac, gathered into
// one snapshot. The price list always comes out usable: a service catalogue that cannot be
// fetched or fails its checks gives way to the built-in one, with a notice.
#include <string>
#include <string_view>
#include <vector>

#include "api/client/transport.hpp"
#include "api/library_snapshot.hpp"
#include "api/records.hpp"
#include "api/service_text.hpp"

namespace quenlari {

namespace texts {
// Appended in this order, without separator; the first ends with a space.
inline constexpr std::string_view prices_not_updated = "Цены не обновились. Показаны базовые тарифы. ";
inline constexpr std::string_view builds_unavailable = "Список загрузок временно недоступен. Обновите библиотеку.";
}  // namespace texts

// GET catalog, no session.
Outcome<Catalog> fetch_catalog(Client& client);

// The built-in catalogue with the service's prices, discounts and ready-made sets copied in,
// or the malformed-data text when any of them breaks a rule (then nothing of the service's
// catalogue is used). Names and descriptions stay the built-in ones.
Outcome<Catalog> merge_catalog(const Catalog& service);

// Account, then catalogue (falling back to the built-in prices), then builds.
Outcome<LibrarySnapshot> refresh_library(Client& client, const Saved& session);

}  // namespace quenlari
