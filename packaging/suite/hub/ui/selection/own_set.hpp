#pragma once
// The edits of the customer's own set, and the one rule of what it may hold. Each edit returns
// whether the set changed; clearing the workspace notice and asking for one more frame are the
// caller's.
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari {

// A program the own set does not take: a pending request covers it, or a running grant already
// gives it to the customer (asking for it again would charge for it twice). Every way into a
// request asks this: the cards, «Выбрать все», the ready-made sets, a fresh snapshot, the
// request screen.
bool unavailable_for_own_set(const Account& account, std::string_view product_id);

// Removes a selected id; adds an unselected one only while the set holds fewer than
// discount_reach programs and the program is available. The "×" of a summary row is the same as
// toggling a selected id.
bool toggle_program(OwnSet& own_set, std::string_view id, const Catalog& catalog, const Account& account);

// The set becomes every catalogue program available to it.
bool select_all_programs(OwnSet& own_set, const Catalog& catalog, const Account& account);

// Why a ready-made set cannot be chosen. A set is taken whole or not at all: its price is for
// exactly its programs.
struct OfferConflicts {
  bool pending = false;           // a pending request covers one of its programs
  std::vector<std::string> held;  // its programs with a running grant, in the set's order
  bool choosable() const { return !pending && held.empty(); }
};
OfferConflicts offer_conflicts(const Preset& preset, const Account& account);

// The set becomes exactly the ready-made set's programs; refused (nothing changes) when the
// ready-made set is not choosable.
bool choose_offer(OwnSet& own_set, const Preset& preset, const Account& account);

// "Сбросить выбор".
bool clear_own_set(OwnSet& own_set);

// Drops every id no longer available to the set (after a fresh snapshot or an accepted request,
// and before a request is built).
bool drop_unavailable_programs(OwnSet& own_set, const Account& account);

// A priced set may go into a request only while every one of its programs is available.
bool may_request(const SetQuote& quote, const Account& account);

}  // namespace quenlari
