#pragma once
// Where the library's heading row, list and cards sit, from the content rectangle the
// workspace hands over and the list's row corner.
#include <array>

#include "ui/rect.hpp"

namespace quenlari::screens {

struct LibraryLayout {
  Rect heading;                 // the list heading, left
  Rect search;                  // the search field, right, one lower
  std::array<Rect, 3> chips{};  // "Все", "По подписке", "Установленные" (Library section only)
  bool has_chips = false;
  float separator_y = 0.0f;  // the 1-point line across the content
  Rect list;                 // the scrolling list below the line, down to the bottom
  Rect empty_text;           // where an empty list says so
};

inline constexpr float card_row_height = 72.0f;

LibraryLayout library_layout(Rect content, bool with_chips);

struct CardLayout {
  Rect icon;
  Rect title;
  Rect second_line;
  Rect status;
  Rect button;
  Point separator_from;
  Point separator_to;
};

// The card of a row whose top-left corner is `corner` and which is `width` wide (the list's
// width less 8).
CardLayout card_layout(Point corner, float width);

// Width of every row of a list `list_width` wide.
float card_row_width(float list_width);

}  // namespace quenlari::screens
