#include "ui/screens/own_set_layout.hpp"

#include <algorithm>

namespace quenlari::screens {

namespace {

// Scroll areas and child surfaces need a positive size; a window is never this small, but a
// zero size would make the toolkit fill the rest of its parent instead.
float positive(float length) { return std::max(length, 1.0f); }

// Space kept free below the columns.
constexpr float bottom_margin = 14.0f;

// The program cards.
constexpr float choice_row_height = 66.0f;
constexpr float card_height = 56.0f;
constexpr float card_inset = 4.0f;  // from the column's left edge, and from the row's top
constexpr float card_narrower = 9.0f;
constexpr float two_columns_from = 448.0f;
constexpr float scroll_bar_room = 10.0f;

// A one-line text whose top sits at `top`: the label widget centres its text vertically.
Rect text_line(float x, float top, float width, float size, float height) {
  return {x, top - (height - size) / 2.0f, positive(width), height};
}

}  // namespace

OwnSetPageLayout own_set_page_layout(Rect content, bool status_shown, bool has_offers) {
  const float cx = content.x;
  const float cw = content.width;
  const float y0 = content.y;
  const float bottom = content.bottom() - bottom_margin;

  OwnSetPageLayout layout;
  layout.refresh_hint = {cx, y0 + 105.0f, positive(cw), 38.0f};
  layout.select_all = {cx + cw - 279.0f, y0 + 48.0f, 118.0f, 34.0f};
  layout.discounts = {cx, y0 + 97.0f, positive(cw), 24.0f};
  layout.status_line = {cx, y0 + 123.0f, positive(cw), 40.0f};
  layout.top = y0 + (status_shown ? 174.0f : 143.0f);
  layout.right_width = std::clamp(0.35f * cw, 258.0f, 324.0f);
  layout.left_width = positive(cw - layout.right_width - 20.0f);

  const float t = layout.top;
  const float dropdown_width = positive(layout.left_width - 16.0f);
  layout.offers = {cx + 4.0f, t, dropdown_width, 40.0f};
  layout.offers_popup_width = std::max(dropdown_width - 44.0f, 180.0f);
  layout.offers_popup_height = 250.0f;

  const float choices_top = has_offers ? t + 50.0f : t;
  layout.choices = {cx, choices_top, layout.left_width, positive(bottom - choices_top)};
  layout.summary = {cx + cw - layout.right_width, t, layout.right_width, positive(std::min(bottom - t, 552.0f))};
  return layout;
}

ChoiceGrid choice_grid(float area_width, std::size_t products) {
  ChoiceGrid grid;
  grid.columns = area_width >= two_columns_from ? 2 : 1;
  grid.row_width = positive(area_width - scroll_bar_room);
  grid.column_width = grid.row_width / static_cast<float>(grid.columns);
  const std::size_t columns = static_cast<std::size_t>(grid.columns);
  const std::size_t rows = (products + columns - 1) / columns;
  grid.content_height = static_cast<float>(rows) * choice_row_height;
  return grid;
}

Rect choice_card(const ChoiceGrid& grid, std::size_t index) {
  const std::size_t columns = static_cast<std::size_t>(grid.columns);
  const float column = static_cast<float>(index % columns);
  const float row = static_cast<float>(index / columns);  // NOLINT(bugprone-integer-division): whole rows
  return {column * grid.column_width + card_inset, row * choice_row_height + card_inset,
          positive(grid.column_width - card_narrower), card_height};
}

CardParts card_parts(Rect card) {
  const float w = card.width;
  CardParts parts;
  parts.icon = {card.x + 10.0f, card.y + 11.0f, 34.0f, 34.0f};
  // The texts end short of the check box.
  parts.name = text_line(card.x + 54.0f, card.y + 10.0f, w - 90.0f, 13.0f, 19.0f);
  parts.price = text_line(card.x + 54.0f, card.y + 30.0f, w - 90.0f, 12.0f, 17.0f);
  parts.box = {card.x + w - 30.0f, card.y + 19.0f, 18.0f, 18.0f};
  const Point corner = parts.box.min();
  parts.check[0] = {corner.x + 4.0f, corner.y + 9.0f};
  parts.check[1] = {corner.x + 8.0f, corner.y + 13.0f};
  parts.check[2] = {corner.x + 14.0f, corner.y + 5.0f};
  return parts;
}

SummaryLayout summary_layout(Rect card) {
  const float x = card.x;
  const float y = card.y;
  const float r = card.width;
  const float inner = positive(r - 38.0f);
  SummaryLayout layout;
  layout.heading = {x + 19.0f, y + 15.0f, inner, 30.0f};
  layout.empty_hint = {x + 19.0f, y + 52.0f, inner, 72.0f};
  layout.order_lines = Rect::from_corners({x + 14.0f, y + 52.0f}, {x + r - 9.0f, card.bottom() - 244.0f});
  layout.order_lines.width = positive(layout.order_lines.width);
  layout.order_lines.height = positive(layout.order_lines.height);

  const float bq = card.bottom() - 236.0f;
  layout.rule_y = bq;
  layout.rule_from = {x + 19.0f, bq};
  layout.rule_to = {x + r - 19.0f, bq};
  layout.separate_total = {x + 19.0f, bq + 10.0f, inner, 23.0f};
  layout.savings = {x + 19.0f, bq + 34.0f, inner, 23.0f};
  layout.total = {x + 19.0f, bq + 59.0f, inner, 38.0f};
  layout.offer_text = {x + 19.0f, bq + 98.0f, inner, 35.0f};
  layout.offer_text_wrapped = {x + 19.0f, bq + 98.0f, inner, 43.0f};
  layout.offer_button = {x + 19.0f, bq + 144.0f, inner, 40.0f};
  layout.reset = {x + 19.0f, bq + 190.0f, inner, 28.0f};
  return layout;
}

float order_row_width(float area_width) { return positive(area_width - scroll_bar_room); }

Rect order_row(float row_width, std::size_t index) {
  return {0.0f, static_cast<float>(index) * order_line_height, row_width, order_line_height};
}

OrderLineParts order_line_parts(Rect row) {
  const float w = row.width;
  OrderLineParts parts;
  parts.icon = {row.x + 4.0f, row.y + 7.0f, 23.0f, 23.0f};
  parts.name = {row.x + 33.0f, row.y + 3.0f, positive(w - 118.0f), 31.0f};
  parts.price = {row.x + w - 84.0f, row.y + 3.0f, 57.0f, 31.0f};
  parts.remove = {row.x + w - 28.0f, row.y + 5.0f, 26.0f, 26.0f};
  return parts;
}

}  // namespace quenlari::screens
