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

// The set becomes every catalogue program that no pending request covers.
bool select_all_programs(OwnSet& own_set, const Catalog& catalog, const Account& account);

// The set becomes exactly the ready-made set's programs.
bool choose_offer(OwnSet& own_set, const Preset& preset);

// "Сбросить выбор".
bool clear_own_set(OwnSet& own_set);

// Drops every id a pending request covers (after a fresh snapshot or an accepted request).
bool drop_pending_programs(OwnSet& own_set, const Account& account);

}  // namespace quenlari
