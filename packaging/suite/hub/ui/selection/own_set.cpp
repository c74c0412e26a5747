#include "ui/selection/own_set.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "api/session_rules.hpp"

namespace quenlari {

namespace {

bool replace(OwnSet& own_set, OwnSet next) {
  if (own_set == next) return false;
  own_set = std::move(next);
  return true;
}

}  // namespace

bool unavailable_for_own_set(const Account& account, std::string_view product_id) {
  return has_pending_order(account, product_id) || is_entitled(account, product_id).has_value();
}

bool toggle_program(OwnSet& own_set, std::string_view id, const Catalog& catalog, const Account& account) {
  const auto found = own_set.find(std::string(id));
  if (found != own_set.end()) {
    own_set.erase(found);
    return true;
  }
  if (own_set.size() >= discount_reach(catalog) || unavailable_for_own_set(account, id)) return false;
  own_set.emplace(id);
  return true;
}

bool select_all_programs(OwnSet& own_set, const Catalog& catalog, const Account& account) {
  OwnSet next;
  for (const auto& product : catalog.products) {
    if (!unavailable_for_own_set(account, product.id)) next.insert(product.id);
  }
  return replace(own_set, std::move(next));
}

OfferConflicts offer_conflicts(const Preset& preset, const Account& account) {
  OfferConflicts conflicts;
  for (const std::string& id : preset.products) {
    if (has_pending_order(account, id)) {
      conflicts.pending = true;
    } else if (unavailable_for_own_set(account, id)) {
      conflicts.held.push_back(id);
    }
  }
  return conflicts;
}

bool choose_offer(OwnSet& own_set, const Preset& preset, const Account& account) {
  if (!offer_conflicts(preset, account).choosable()) return false;
  return replace(own_set, OwnSet(preset.products.begin(), preset.products.end()));
}

bool clear_own_set(OwnSet& own_set) { return replace(own_set, {}); }

bool drop_unavailable_programs(OwnSet& own_set, const Account& account) {
  return std::erase_if(own_set, [&](const std::string& id) { return unavailable_for_own_set(account, id); }) != 0;
}

bool may_request(const SetQuote& quote, const Account& account) {
  return std::none_of(quote.lines.begin(), quote.lines.end(),
                      [&](const Product& line) { return unavailable_for_own_set(account, line.id); });
}

}  // namespace quenlari
