#include "ui/screens/request_layout.hpp"

#include <algorithm>

namespace quenlari::screens {

namespace {

// A card of this size centred in the window.
Rect centred_card(Rect window, float width, float height) {
  return {window.x + (window.width - width) / 2.0f, window.y + (window.height - height) / 2.0f, width, height};
}

}  // namespace

OfferRequestLayout offer_request_layout(Rect window) {
  const Rect card = centred_card(window, 480.0f, 438.0f);
  const float l = card.x;
  const float t = card.y;
  OfferRequestLayout layout;
  layout.card = card;
  layout.icon = {l + 36, t + 32, 62, 62};
  layout.kicker = {l + 110, t + 37, 330, 22};
  layout.name = {l + 110, t + 61, 334, 35};
  layout.separator = {{l + 36, t + 116}, {l + 444, t + 116}};
  layout.price = {l + 36, t + 130, 408, 42};
  layout.note = {l + 36, t + 174, 408, 48};
  layout.add_more = {l + 36, t + 225, 408, 31};
  layout.send = {l + 36, t + 265, 408, 42};
  layout.cancel = {l + 36, t + 316, 408, 40};
  layout.status = {l + 36, t + 366, 408, 62};
  return layout;
}

SetRequestLayout set_request_layout(Rect window, std::size_t product_count) {
  SetRequestLayout layout;
  const std::size_t n = product_count;
  layout.columns = n > 5 ? 2 : 1;
  layout.rows = (n + layout.columns - 1) / layout.columns;

  const float rows = static_cast<float>(layout.rows);
  const float card_width = layout.columns == 2 ? 644.0f : 480.0f;
  // As tall as the rows need, but within the window less 24 points; 458 at the least either way.
  const float card_height =
      std::min(std::max(46.0f * rows + 360.0f, 458.0f), std::max(window.height - 24.0f, 458.0f));
  const Rect card = centred_card(window, card_width, card_height);
  const float l = card.x;
  const float t = card.y;
  layout.card = card;

  // Room kept at the top right for the product count.
  const float count_width = n <= 1 ? 0.0f : (n <= 5 ? 149.0f : 176.0f);
  layout.title = {l + 32, t + 15, card_width - 68 - count_width, 38};
  if (n > 1) layout.count_label = Rect{l + card_width - 32 - count_width, t + 17, count_width, 32};

  layout.cell_width = (card_width - 64) / static_cast<float>(layout.columns);
  layout.row_height = layout.rows == 0 ? 0.0f : (card_height - 336) / rows;
  const float icon_side = std::min(layout.row_height - 5, 32.0f);
  layout.cells.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float column = static_cast<float>(i % layout.columns);
    const float row = static_cast<float>(i / layout.columns);  // NOLINT(bugprone-integer-division): whole rows
    const float x = l + 32 + column * layout.cell_width;
    const float y = t + 58 + row * layout.row_height;
    SetProductCell cell;
    cell.cell = {x, y, layout.cell_width, layout.row_height};
    cell.icon = {x, y + (layout.row_height - icon_side) / 2.0f, icon_side, icon_side};
    cell.name = {x + icon_side + 10, y, layout.cell_width - 130, layout.row_height};
    cell.price = {x + layout.cell_width - 82, y, 80, layout.row_height};
    layout.cells.push_back(cell);
  }

  // Everything below the grid hangs from the separator, which keeps a fixed distance from the
  // card's bottom.
  const float b = t + card_height - 271;
  const float left = l + 32;
  const float width = card_width - 64;
  layout.separator = {{left, b}, {left + width, b}};
  layout.separate_total = {left, b + 8, width, 21};
  layout.savings = {left, b + 29, width, 21};
  layout.price = {left, b + 52, width, 34};
  layout.note = {left, b + 90, width, 40};
  layout.send = {left, b + 139, width, 40};
  layout.change = {left, b + 187, width, 36};
  layout.status = {left, b + 226, width, 41};
  return layout;
}

}  // namespace quenlari::screens
