#pragma once
// The edits of the customer's own set. Each returns whether the set changed; clearing the
// workspace notice and asking for one more frame are the caller's.
#include <string_view>

#include "api/records.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari {

// Removes a selected id; adds an unselected one only while the set holds fewer than
// discount_reach programs. The "×" of a summary row is the same as toggling a selected id.
bool toggle_program(OwnSet& own_set, std::string_view id, const Catalog& catalog);

// A program the own set does not take: a pending request covers it, or a running grant already
// gives it to the customer (asking for it again would charge for it twice).
bool unavailable_for_own_set(const Account& account, std::string_view product_id);

// The set becomes every catalogue program available to it.
bool select_all_programs(OwnSet& own_set, const Catalog& catalog, const Account& account);

// The set becomes exactly the ready-made set's programs.
bool choose_offer(OwnSet& own_set, const Preset& preset);

// "Сбросить выбор".
bool clear_own_set(OwnSet& own_set);

// Drops every id no longer available to the set (after a fresh snapshot or an accepted request).
bool drop_unavailable_programs(OwnSet& own_set, const Account& account);

}  // namespace quenlari
