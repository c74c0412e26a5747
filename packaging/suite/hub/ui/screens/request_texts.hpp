#pragma once
// The texts of the subscription request screen and the rules that choose them; no drawing.
#include <cstddef>
#include <string>
#include <string_view>

#include "api/library_snapshot.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari::screens {

namespace request_texts {
inline constexpr std::string_view kicker = "ЗАЯВКА НА ПОДПИСКУ";
inline constexpr std::string_view offer_note =
    "Администратор подтвердит оплату вручную. Статус заявки появится в личном кабинете.";
inline constexpr std::string_view set_note = "Доступ появится после подтверждения оплаты администратором.";
inline constexpr std::string_view add_more = "Добавить ещё программы";
inline constexpr std::string_view send = "Отправить заявку";
inline constexpr std::string_view cancel = "Отмена";
inline constexpr std::string_view change_set = "Изменить набор";
inline constexpr std::string_view whole_suite_title = "Весь Quenlari";
inline constexpr std::string_view untitled_set = "Заявка на подписку";
}  // namespace request_texts

// The whole suite has no image of its own and shows the photo editor's.
std::string_view offer_icon_id(std::string_view product_id);

// "Добавить ещё программы" for a single program: only with current prices from the service,
// quantity discounts to gain, and room left in the own set.
bool offers_more_programs(std::string_view product_id, const LibrarySnapshot& snapshot, const OwnSet& own_set);

// "Весь Quenlari", else the matching ready-made set's name, else "Заявка на подписку".
std::string set_title(const SetQuote& quote);

// "Программ в наборе — 3".
std::string set_count_text(std::size_t count);
}  // namespace quenlari::screens
