#pragma once
// Where everything on the subscription request screen sits, computed from the window size
// alone. Two layouts: one offer (the whole suite or one program) and a priced set.
#include <cstddef>
#include <optional>
#include <vector>

#include "ui/rect.hpp"

namespace quenlari::screens {

// A horizontal rule from `from` to `to` (same y), one point thick.
struct RuleLine {
  Point from;
  Point to;
  bool operator==(const RuleLine&) const = default;
};

struct OfferRequestLayout {
  Rect card;    // 480 x 438 around the window centre
  Rect icon;    // 62 x 62
  Rect kicker;  // "ЗАЯВКА НА ПОДПИСКУ"
  Rect name;    // the product's name
  RuleLine separator;
  Rect price;     // "{} в месяц"
  Rect note;      // the manual-confirmation note, wrapped
  Rect add_more;  // "Добавить ещё программы", when shown
  Rect send;      // "Отправить заявку"
  Rect cancel;    // "Отмена"
  Rect status;    // the status line
};

OfferRequestLayout offer_request_layout(Rect window);

// One product row of the set's grid.
struct SetProductCell {
  Rect cell;
  Rect icon;  // side min(row height − 5, 32), vertically centred at the cell's left
  Rect name;
  Rect price;
  bool operator==(const SetProductCell&) const = default;
};

struct SetRequestLayout {
  std::size_t columns = 1;
  std::size_t rows = 0;
  Rect card;
  Rect title;
  std::optional<Rect> count_label;  // "Программ в наборе — {}", only for two or more products
  float cell_width = 0;
  float row_height = 0;
  std::vector<SetProductCell> cells;  // one per product, filled row by row
  RuleLine separator;
  Rect separate_total;  // "По отдельности  {}"
  Rect savings;         // the savings line
  Rect price;           // "{} в месяц"
  Rect note;            // the confirmation note, wrapped
  Rect send;            // "Отправить заявку"
  Rect change;          // "Изменить набор"
  Rect status;          // the status line
};

// `product_count` products (the quote's lines). The card grows with the rows but stays within
// the window less 24 points, and never gets lower than 458.
SetRequestLayout set_request_layout(Rect window, std::size_t product_count);

}  // namespace quenlari::screens
