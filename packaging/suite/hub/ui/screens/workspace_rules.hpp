#pragma once
// What the workspace frame shows besides geometry: section titles, the avatar letter, and the
// whole-suite card's texts and buttons, from the snapshot. Pure; recomputed every frame.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/library_snapshot.hpp"
#include "api/records.hpp"
#include "main/actions.hpp"

namespace quenlari::screens {

// "Библиотека", "Обновления", "Подписки", "Свой набор": sidebar items and page titles.
std::string_view section_title(Section section);

// The first character of the login with a–z capitalised (other characters as they are), or
// "Q" of Quenlari for an empty login.
std::string avatar_letter(std::string_view login);

// The catalogue offers quantity discounts at all.
bool has_discounts(const Catalog& catalog);

// The own-set item is left out without discounts, unless its section is open.
bool shows_own_set_item(const Catalog& catalog, Section current);

struct WholeSuite {
  std::optional<std::int64_t> active_until;  // a running subscription to the whole suite ends then
  bool pending = false;                      // a request for the whole suite awaits payment
  bool live_prices = false;
  bool discounts = false;
  bool blocked() const { return active_until.has_value() || pending; }
};

WholeSuite whole_suite(const LibrarySnapshot& snapshot);

struct SuiteButton {
  std::string text;
  Action action;
};

// "МОЯ ПОДПИСКА" or "ЕДИНАЯ ПОДПИСКА".
std::string_view suite_caption(const WholeSuite& suite);
// "Все 16 программ до {date}." or "Все 16 программ за {price} в месяц.".
std::string suite_offer_text(const WholeSuite& suite, const Product& bundle);
SuiteButton suite_first_button(const WholeSuite& suite, const Product& bundle);
// "Собрать свой набор" appears only with discounts, live prices and the suite not blocked.
bool shows_own_set_button(const WholeSuite& suite);

}  // namespace quenlari::screens
