#include "ui/screens/sign_in_layout.hpp"

#include <algorithm>
#include <cmath>

namespace quenlari::screens {

namespace {

constexpr float forgot_link_width = 119.0f;
constexpr float retry_link_width = 151.0f;
// The code label and field add this much in ResetPassword mode; the rows below move down by it.
constexpr float code_rows_height = 77.0f;

BrandPanelLayout brand_layout(Rect window) {
  const float w = window.width;
  const float h = window.height;
  const float p = std::round(w * 0.43f);
  const float m = std::round(p * 0.105f);
  const float column_x = window.x + m;
  const float column_width = std::max(p - 2.0f * m, 1.0f);
  const float side = std::min(0.37f * p, 0.24f * h);
  const float icon_line = window.y + 0.38f * h;
  const float base = window.y + h - 176.0f;

  BrandPanelLayout brand;
  brand.panel = {window.x, window.y, std::max(p, 1.0f), h};
  brand.name = {column_x, window.y + 40.0f, column_width, 45.0f};
  brand.vector_icon = {{window.x + 0.17f * p, icon_line - 0.58f * side, side, side}, -0.18f};
  brand.photo_icon = {{window.x + 0.46f * p, icon_line - 0.35f * side, 1.14f * side, 1.14f * side}, 0.14f};
  brand.caption = {column_x, base, column_width, 22.0f};
  brand.headline = {column_x, base + 25.0f, column_width, 49.0f};
  brand.tagline = {column_x, base + 78.0f, column_width, 48.0f};
  return brand;
}

SignInFormLayout form_layout(Rect window, float panel_width, AuthMode mode) {
  const bool reset = mode == AuthMode::ResetPassword;
  const float right_width = window.width - panel_width;
  const float f = std::max(std::min(right_width - 72.0f, sign_in_form_max_width), 1.0f);
  const float c = reset ? reset_password_form_height : sign_in_form_height;
  const float x = window.x + panel_width + (right_width - f) / 2.0f;
  const float y = window.y + (window.height - c) / 2.0f;
  const float e = reset ? code_rows_height : 0.0f;
  const auto row = [&](float top, float height) { return Rect{x, y + top, f, height}; };

  SignInFormLayout form;
  form.form = {x, y, f, c};
  form.title = row(0.0f, 46.0f);
  form.subtitle = row(47.0f, 48.0f);
  form.login_label = row(108.0f, 21.0f);
  form.login_field = row(134.0f, 42.0f);
  if (reset) {
    form.code_label = row(187.0f, 19.0f);
    form.code_field = row(211.0f, 42.0f);
  }
  const Rect password_row = row(187.0f + e, 21.0f);
  form.password_label = password_row.shrunk(0.0f, 0.0f, forgot_link_width, 0.0f);
  form.forgot_link = {password_row.right() - forgot_link_width, password_row.y, forgot_link_width,
                      password_row.height};
  form.password_field = row(211.0f + e, 42.0f);
  form.show_password = row(260.0f + e, 28.0f);
  form.submit = row(300.0f + e, 44.0f);
  const Rect link_row = row(352.0f + e, 29.0f);
  form.mode_link = link_row.shrunk(0.0f, 0.0f, retry_link_width, 0.0f);
  form.retry_link = {link_row.right() - retry_link_width, link_row.y, retry_link_width, link_row.height};
  form.status_line = row(385.0f + e, 62.0f);
  return form;
}

}  // namespace

SignInLayout sign_in_layout(Rect window, AuthMode mode) {
  SignInLayout layout;
  layout.brand = brand_layout(window);
  // The form is placed against the panel's computed width, even where it is drawn 1 wide.
  layout.form = form_layout(window, std::round(window.width * 0.43f), mode);
  return layout;
}

}  // namespace quenlari::screens
