#include "api/client/library.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "api/session_rules.hpp"
#include "api/unicode_text.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari {
namespace {

constexpr std::uint64_t max_price = 10'000'000;
constexpr std::uint64_t max_percent = 99;
constexpr std::size_t max_offers = 24;
constexpr std::size_t max_offer_name = 64;

bool price_in_range(std::uint64_t price) { return price >= 1 && price <= max_price; }

// C0 controls, DEL and the C1 controls (U+0080..U+009F, encoded C2 80..C2 9F). The reader has
// already refused ill-formed UTF-8, so a C2 byte here always starts a two-byte character.
bool has_control_character(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool offer_name_acceptable(std::string_view name) {
  return !trim_unicode_space(name).empty() && count_code_points(name) <= max_offer_name &&
         !has_control_character(name);
}

// Checks one ready-made set against the catalogue accepted so far and appends it, its ids
// sorted. False when it breaks a rule.
bool accept_offer(Catalog& merged, Preset offer) {
  std::sort(offer.products.begin(), offer.products.end());
  const auto distinct =
      static_cast<std::size_t>(std::unique(offer.products.begin(), offer.products.end()) - offer.products.begin());
  if (distinct != offer.products.size() || distinct < 2 || distinct >= merged.products.size()) return false;
  if (!offer_name_acceptable(offer.name)) return false;
  const bool repeated = std::any_of(merged.offers.begin(), merged.offers.end(),
                                    [&](const Preset& earlier) { return earlier.products == offer.products; });
  if (repeated) return false;
  const auto required = offer_price(merged, offer);
  if (!required || *required != offer.price) return false;
  merged.offers.push_back(std::move(offer));
  return true;
}

}  // namespace

Outcome<Catalog> fetch_catalog(Client& client) { return get_json<Catalog>(client, "catalog", nullptr, read_catalog); }

Outcome<Catalog> merge_catalog(const Catalog& service) {
  auto merged = builtin_catalog();
  if (!merged) return merged;
  const auto breach = [] { return fail(texts::malformed_data); };

  if (service.bundle.id != whole_suite_id || service.products.size() != merged->products.size() ||
      !price_in_range(service.bundle.price)) {
    return breach();
  }
  for (auto& product : merged->products) {
    // An entry with this id and a price out of range is passed over, not fatal by itself.
    const auto found = std::find_if(service.products.begin(), service.products.end(), [&](const Product& candidate) {
      return candidate.id == product.id && price_in_range(candidate.price);
    });
    if (found == service.products.end()) return breach();
    product.price = found->price;
  }
  merged->bundle.price = service.bundle.price;

  if (service.discounts) {
    const bool percentages_valid = std::all_of(service.discounts->begin(), service.discounts->end(),
                                               [](const auto& entry) { return entry.second <= max_percent; });
    if (!percentages_valid) return breach();
  }
  // Replaced also when the service has none: its catalogue then offers no quantity discounts.
  merged->discounts = service.discounts;

  if (service.offers.size() > max_offers) return breach();
  merged->offers.clear();
  for (const auto& offer : service.offers) {
    if (!accept_offer(*merged, offer)) return breach();
  }
  return merged;
}

Outcome<LibrarySnapshot> refresh_library(Client& client, const Saved& session) {
  LibrarySnapshot snapshot;
  snapshot.session = session;

  auto account = get_json<Account>(client, "account", &session, read_account);
  if (!account) return std::unexpected(std::move(account.error()));
  if (account->login != session.login) return fail(texts::malformed_data);
  snapshot.account = std::move(*account);

  // A catalogue failure never ends the refresh; its own text is dropped.
  const auto service = fetch_catalog(client);
  auto merged = service ? merge_catalog(*service) : Outcome<Catalog>(std::unexpected(service.error()));
  if (merged) {
    snapshot.catalog = std::move(*merged);
    snapshot.catalog_live = true;
  } else {
    auto builtin = builtin_catalog();
    if (!builtin) return std::unexpected(std::move(builtin.error()));
    snapshot.catalog = std::move(*builtin);
    snapshot.notice += texts::prices_not_updated;
  }

  auto releases = get_json<Releases>(client, "releases", &session, read_releases);
  if (releases) {
    for (auto& package : releases->packages) {
      if (package.platform == "macos" && package.architecture == "arm64" &&
          is_entitled(snapshot.account, package.product)) {
        snapshot.packages.push_back(std::move(package));
      }
    }
  } else if (releases.error() == texts::expiry) {
    return std::unexpected(std::move(releases.error()));
  } else if (releases.error() == texts::releases_forbidden) {
    // The service's answer for a subscription that gives no builds, which is every new
    // account: nothing to download, and nothing has failed.
  } else {
    snapshot.notice += texts::builds_unavailable;
  }

  // The session may have run out while the calls were answered.
  if (!session_usable(client.origin(), session, client.token_prefix())) return fail(texts::expiry);
  return snapshot;
}

}  // namespace quenlari
