#pragma once
// Where the workspace's sidebar, account block, page header and whole-suite card sit, from the
// window's main area. The content column is handed to the section's page below the header.
#include <array>

#include "ui/rect.hpp"

namespace quenlari::screens {

struct SidebarLayout {
  float width = 0.0f;  // S: 18.5 % of the window, 174 … 238
  Rect strip;          // the panel behind everything
  Point rule_from;     // the line down its right edge
  Point rule_to;
  Rect brand;                   // "Quenlari"
  Rect caption;                 // "РАБОЧЕЕ ПРОСТРАНСТВО"
  std::array<Rect, 4> items{};  // Library, Updates, Subscriptions, own set
  std::array<Point, 4> icon_centres{};
  // The account block, counted from the bottom edge.
  Point account_rule_from;
  Point account_rule_to;
  Point avatar_centre;
  float avatar_radius = 17.0f;
  Rect avatar_letter;  // the square the letter is centred in
  Rect login;
  Rect account_caption;  // "Аккаунт Quenlari"
  Rect account_link;     // "Личный кабинет ↗"
  Rect sign_out_link;    // "Выйти"
};

struct HeaderLayout {
  float margin = 0.0f;        // m: 4 % of the window, 25 … 57
  float column_x = 0.0f;      // cx
  float column_width = 0.0f;  // cw
  Rect caption;               // "РАБОЧЕЕ ПРОСТРАНСТВО"
  Rect title;                 // the section's title
  Rect refresh;               // "Обновить список"
};

struct SuiteCardLayout {
  Rect card;           // the brand gradient
  Rect caption;        // "ЕДИНАЯ ПОДПИСКА" / "МОЯ ПОДПИСКА"
  Rect name;           // the bundle's name
  Rect offer;          // "Все 16 программ …"
  Rect first_button;   // width depends on whether a request is pending
  Rect second_button;  // "Собрать свой набор"
  Rect vector_icon;    // decoration, clipped to the card
  Rect photo_icon;
};

inline constexpr float vector_icon_turn = -0.18f;
inline constexpr float photo_icon_turn = 0.15f;

struct WorkspaceLayout {
  SidebarLayout sidebar;
  HeaderLayout header;
};

WorkspaceLayout workspace_layout(Rect window);

// The card below the header (Library and Subscriptions sections).
SuiteCardLayout suite_card_layout(Rect window, const HeaderLayout& header, bool whole_suite_pending);

// Where the section's content starts below the header: after the whole-suite card when there
// is one, and below a status line when one is shown.
float content_top(Rect window, bool with_suite_card, bool with_status_line);

// The status line of the list sections, at the top of the content.
Rect list_status_line(Rect window, const HeaderLayout& header, bool with_suite_card);

// The content column from `top` to the window's bottom edge (the library's heading row and
// list).
Rect list_content(Rect window, const HeaderLayout& header, float top);

// The content column handed to the own-set page: the column's x and width, from the main
// area's top to its bottom edge, so the page can place itself from the same corner.
Rect own_set_content(Rect window, const HeaderLayout& header);

}  // namespace quenlari::screens
