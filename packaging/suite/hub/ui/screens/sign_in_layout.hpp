#pragma once
// Where everything on the sign-in screen sits, computed from the window rectangle: the brand
// panel on the left and the form centred in the space to its right. Pure arithmetic.
#include <optional>

#include "main/actions.hpp"
#include "ui/rect.hpp"

namespace quenlari::screens {

struct IconPlacement {
  Rect rect;
  float rotation = 0.0f;  // radians
};

struct BrandPanelLayout {
  Rect panel;  // painted with the brand gradient
  Rect name;   // "Quenlari"
  IconPlacement vector_icon;
  IconPlacement photo_icon;
  Rect caption;   // "РАБОЧЕЕ ПРОСТРАНСТВО"
  Rect headline;  // "Весь Quenlari"
  Rect tagline;   // "16 программ …", wrapped
};

struct SignInFormLayout {
  Rect form;  // the whole form, for reference
  Rect title;
  Rect subtitle;
  Rect login_label;
  Rect login_field;
  std::optional<Rect> code_label;  // ResetPassword only
  std::optional<Rect> code_field;
  Rect password_label;
  Rect forgot_link;  // the last 119 points of the password label's row (SignIn only)
  Rect password_field;
  Rect show_password;
  Rect submit;
  Rect mode_link;   // "Создать аккаунт" or "Вернуться ко входу", at the left of the link row
  Rect retry_link;  // "Повторить вход": the last 151 points of the link row
  Rect status_line;
};

struct SignInLayout {
  BrandPanelLayout brand;
  SignInFormLayout form;
};

inline constexpr float sign_in_form_max_width = 370.0f;
inline constexpr float sign_in_form_height = 452.0f;
inline constexpr float reset_password_form_height = 528.0f;

SignInLayout sign_in_layout(Rect window, AuthMode mode);

}  // namespace quenlari::screens
