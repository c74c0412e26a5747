#include "ui/screens/workspace_layout.hpp"

#include <algorithm>

namespace quenlari::screens {

namespace {
constexpr float header_bottom = 112.0f;  // the card or, in Updates, the content starts here
constexpr float below_card = 16.0f;
constexpr float status_height = 38.0f;
constexpr float status_advance = 44.0f;

float suite_card_height(Rect window) { return window.height < 660.0f ? 146.0f : 170.0f; }

SidebarLayout sidebar_layout(Rect window) {
  const float x0 = window.x;
  const float y0 = window.y;
  const float s = std::clamp(window.width * 0.185f, 174.0f, 238.0f);
  const float b = window.bottom();
  SidebarLayout out;
  out.width = s;
  out.strip = {x0, y0, s, window.height};
  out.rule_from = {x0 + s - 0.5f, y0};
  out.rule_to = {x0 + s - 0.5f, b};
  out.brand = {x0 + 23.0f, y0 + 25.0f, s - 35.0f, 42.0f};
  out.caption = {x0 + 23.0f, y0 + 94.0f, s - 27.0f, 20.0f};
  for (std::size_t i = 0; i < out.items.size(); ++i) {
    out.items[i] = {x0 + 12.0f, y0 + 124.0f + 46.0f * static_cast<float>(i), s - 24.0f, 40.0f};
    out.icon_centres[i] = {x0 + 29.0f, out.items[i].centre().y};
  }
  out.account_rule_from = {x0 + 16.0f, b - 145.0f};
  out.account_rule_to = {x0 + s - 16.0f, b - 145.0f};
  out.avatar_centre = {x0 + 36.0f, b - 111.0f};
  out.avatar_letter = {out.avatar_centre.x - out.avatar_radius, out.avatar_centre.y - out.avatar_radius,
                       2.0f * out.avatar_radius, 2.0f * out.avatar_radius};
  out.login = {x0 + 61.0f, b - 131.0f, s - 72.0f, 23.0f};
  out.account_caption = {x0 + 61.0f, b - 109.0f, s - 72.0f, 18.0f};
  out.account_link = {x0 + 22.0f, b - 83.0f, s - 26.0f, 29.0f};
  out.sign_out_link = {x0 + 22.0f, b - 50.0f, s - 26.0f, 29.0f};
  return out;
}

HeaderLayout header_layout(Rect window, float sidebar_width) {
  const float w = window.width;
  HeaderLayout out;
  out.margin = std::clamp(w * 0.04f, 25.0f, 57.0f);
  out.column_x = window.x + sidebar_width + out.margin;
  out.column_width = std::max(w - sidebar_width - 2.0f * out.margin, 1.0f);
  const float cx = out.column_x;
  const float cw = out.column_width;
  const float y0 = window.y;
  out.refresh = {cx + cw - 151.0f, y0 + 48.0f, 151.0f, 34.0f};
  // The caption and title stop short of the refresh button.
  const float text_width = std::max(cw - 151.0f - 12.0f, 1.0f);
  out.caption = {cx, y0 + 24.0f, text_width, 20.0f};
  out.title = {cx, y0 + 45.0f, text_width, 51.0f};
  return out;
}

}  // namespace

WorkspaceLayout workspace_layout(Rect window) {
  WorkspaceLayout out;
  out.sidebar = sidebar_layout(window);
  out.header = header_layout(window, out.sidebar.width);
  return out;
}

SuiteCardLayout suite_card_layout(Rect window, const HeaderLayout& header, bool whole_suite_pending) {
  const float cw = header.column_width;
  const float h = suite_card_height(window);
  SuiteCardLayout out;
  out.card = {header.column_x, window.y + header_bottom, cw, h};
  const float x = out.card.x;
  const float y = out.card.y;
  out.caption = {x + 28.0f, y + 16.0f, 0.55f * cw, 19.0f};
  out.name = {x + 28.0f, y + 37.0f, 0.55f * cw, 39.0f};
  out.offer = {x + 28.0f, y + 77.0f, 0.59f * cw, 22.0f};
  out.first_button = {x + 28.0f, y + h - 46.0f, whole_suite_pending ? 172.0f : 144.0f, 34.0f};
  out.second_button = {x + 182.0f, y + h - 46.0f, 168.0f, 34.0f};
  const float s = std::min(0.157f * cw, 0.78f * h);
  out.vector_icon = {x + cw - 2.52f * s, y + (h - s) * 0.43f, s, s};
  out.photo_icon = {x + cw - 1.52f * s, y + h - 1.02f * s, 1.27f * s, 1.27f * s};
  return out;
}

float content_top(Rect window, bool with_suite_card, bool with_status_line) {
  float y = window.y + header_bottom;
  if (with_suite_card) y += suite_card_height(window) + below_card;
  if (with_status_line) y += status_advance;
  return y;
}

Rect list_status_line(Rect window, const HeaderLayout& header, bool with_suite_card) {
  return {header.column_x, content_top(window, with_suite_card, false), header.column_width, status_height};
}

Rect list_content(Rect window, const HeaderLayout& header, float top) {
  return {header.column_x, top, header.column_width, std::max(window.bottom() - top, 1.0f)};
}

Rect own_set_content(Rect window, const HeaderLayout& header) {
  return {header.column_x, window.y, header.column_width, window.height};
}

}  // namespace quenlari::screens
