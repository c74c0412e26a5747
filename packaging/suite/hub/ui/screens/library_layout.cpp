#include "ui/screens/library_layout.hpp"

#include <algorithm>

namespace quenlari::screens {

namespace {
constexpr float heading_height = 38.0f;
constexpr float search_width = 234.0f;
constexpr float search_height = 35.0f;
// The heading leaves room for the search field and a gap before it.
constexpr float heading_room_right = 272.0f;
constexpr float chips_top = 46.0f;
constexpr float chip_height = 31.0f;
constexpr float chip_gap = 4.0f;
constexpr std::array<float, 3> chip_widths = {60.0f, 118.0f, 140.0f};
constexpr float below_chips = 42.0f;
constexpr float empty_text_top = 24.0f;
constexpr float empty_text_height = 40.0f;
}  // namespace

LibraryLayout library_layout(Rect content, bool with_chips) {
  LibraryLayout out;
  out.heading = {content.x, content.y, std::max(content.width - heading_room_right, 1.0f), heading_height};
  out.search = {content.right() - search_width, content.y + 1.0f, search_width, search_height};
  out.has_chips = with_chips;
  float next = content.y + chips_top;
  if (with_chips) {
    float x = content.x;
    for (std::size_t i = 0; i < chip_widths.size(); ++i) {
      out.chips[i] = {x, next, chip_widths[i], chip_height};
      x += chip_widths[i] + chip_gap;
    }
    next += below_chips;
  }
  out.separator_y = next;
  const float list_top = next + 1.0f;
  out.list = {content.x, list_top, content.width, std::max(content.bottom() - list_top, 1.0f)};
  out.empty_text = {out.list.x, out.list.y + empty_text_top, out.list.width, empty_text_height};
  return out;
}

float card_row_width(float list_width) { return std::max(list_width - 8.0f, 1.0f); }

CardLayout card_layout(Point corner, float width) {
  const float x = corner.x;
  const float y = corner.y;
  const float w = width;
  // The status column widens on a roomy list.
  const float a = w > 685.0f ? 147.0f : 113.0f;
  const float text_width = std::max(w - 196.0f - a, 1.0f);
  CardLayout out;
  out.icon = {x, y + 13.0f, 46.0f, 46.0f};
  out.title = {x + 59.0f, y + 12.0f, text_width, 24.0f};
  out.second_line = {x + 59.0f, y + 36.0f, text_width, 22.0f};
  out.status = {x + w - 124.0f - a, y + 19.0f, std::max(a - 6.0f, 1.0f), 34.0f};
  out.button = {x + w - 124.0f, y + 18.0f, 121.0f, 35.0f};
  out.separator_from = {x, y + 71.0f};
  out.separator_to = {x + w, y + 71.0f};
  return out;
}

}  // namespace quenlari::screens
