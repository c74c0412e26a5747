#pragma once
// Where everything on the "Свой набор" page sits, computed from the content column alone.
// Pure arithmetic, so the page's geometry is checked without a window.
//
// The page takes the content column of the workspace: x = cx, width = cw, and the whole height
// of the main area from its top y0 (the page's first control shares the header row).
#include <cstddef>

#include "ui/rect.hpp"

namespace quenlari::screens {

// The page above and beside the two columns.
struct OwnSetPageLayout {
  Rect refresh_hint;      // the only element of a page without live prices or discounts
  Rect select_all;        // "Выбрать все", in the header row
  Rect discounts;         // the quantity-discount line
  Rect status_line;       // while an operation runs or a notice is shown
  float top = 0;          // t: where both columns start
  float left_width = 0;   // L
  float right_width = 0;  // R
  Rect offers;            // the ready-made-set drop-down "named-offers"
  float offers_popup_width = 0;
  float offers_popup_height = 0;  // at most
  Rect choices;                   // the scroll area "set-choices"
  Rect summary;                   // the summary card
};

// `status_shown`: an operation runs or a notice is shown. `has_offers`: the catalogue has
// ready-made sets, so the drop-down sits above the choices.
OwnSetPageLayout own_set_page_layout(Rect content, bool status_shown, bool has_offers);

// The program cards inside "set-choices".
struct ChoiceGrid {
  int columns = 1;
  float row_width = 0;  // the area less the scroll bar
  float column_width = 0;
  float content_height = 0;
};

ChoiceGrid choice_grid(float area_width, std::size_t products);

// The card of the index-th product, relative to the scroll area's origin.
Rect choice_card(const ChoiceGrid& grid, std::size_t index);

// The parts of one card.
struct CardParts {
  Rect icon;
  Rect name;       // its text's top at 10 from the card's top
  Rect price;      // "Заявка отправлена" or the price, text top at 30
  Rect box;        // the check box
  Point check[3];  // the check mark inside a ticked box
};

CardParts card_parts(Rect card);

// The summary card and its rows.
struct SummaryLayout {
  Rect heading;      // "Выбрано {} из {}"
  Rect empty_hint;   // the hint of an empty set
  Rect order_lines;  // the scroll area "order-lines"
  float rule_y = 0;  // Bq
  Point rule_from;
  Point rule_to;
  Rect separate_total;      // "По отдельности  {}"
  Rect savings;             // the savings line
  Rect total;               // "{} в месяц"
  Rect offer_text;          // the offer's name
  Rect offer_text_wrapped;  // the green line pointing at the whole suite
  Rect offer_button;
  Rect reset;  // "Сбросить выбор"
};

SummaryLayout summary_layout(Rect card);

// One chosen program in "order-lines".
inline constexpr float order_line_height = 37.0f;

// Rows leave room for the scroll bar, as the program cards do.
float order_row_width(float area_width);

// The index-th row, relative to the scroll area's origin.
Rect order_row(float row_width, std::size_t index);

struct OrderLineParts {
  Rect icon;
  Rect name;
  Rect price;
  Rect remove;  // "×"
};

OrderLineParts order_line_parts(Rect row);

}  // namespace quenlari::screens
