#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "ui/screens/screens.hpp"
#include "ui/screens/sign_in_layout.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {

namespace {

struct ModeTexts {
  std::string_view title;
  std::string_view subtitle;
  std::string_view password_label;  // also the password field's name
  std::string_view password_hint;
  std::string_view submit;
};

constexpr std::array<ModeTexts, 3> mode_texts{{
    {"Вход в Quenlari", "Войдите один раз для всех программ на этом компьютере.", "Пароль", "Введите пароль",
     "Войти"},
    {"Создать аккаунт", "Начните логин с латинской буквы. Можно добавить цифры, точку, дефис или подчёркивание.",
     "Пароль", "От 12 символов", "Зарегистрироваться"},
    {"Новый пароль", "Запросите у администратора код восстановления для своего логина.", "Новый пароль",
     "От 12 символов", "Сменить пароль"},
}};

// The field texts as they were before this frame's fields were drawn.
struct FieldTexts {
  std::string login;
  std::string password;
  std::string code;
};

const ModeTexts& texts_for(AuthMode mode) { return mode_texts[static_cast<std::size_t>(mode)]; }

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

void draw_brand_panel(const HubApp& app, const BrandPanelLayout& brand) {
  draw_brand_gradient(brand.panel);
  draw_label(brand.name, "Quenlari", true, colours::white, 31.0f);
  draw_program_icon(app.icons, brand.vector_icon.rect, "vector", brand.vector_icon.rotation);
  draw_program_icon(app.icons, brand.photo_icon.rect, "photo", brand.photo_icon.rotation);
  draw_label(brand.caption, "РАБОЧЕЕ ПРОСТРАНСТВО", true, colours::blush, 11.0f);
  draw_label(brand.headline, "Весь Quenlari", true, colours::white, 32.0f);
  draw_wrapped_text(brand.tagline, "16 программ для творчества и работы в одной библиотеке.", colours::blush, 15.0f);
}

}  // namespace

std::optional<Action> draw_sign_in_screen(HubApp& app, Rect window) {
  const AuthMode mode = app.sign_in.auth_mode;
  const ModeTexts& texts = texts_for(mode);
  const SignInLayout layout = sign_in_layout(window, mode);
  const SignInFormLayout& form = layout.form;
  std::optional<Action> action;

  // The toolkit answers Escape in a text field by reverting what was typed since the field took
  // the focus; here Escape only leaves the mode, so the texts are kept as they were. The key is
  // known before any field is drawn: they are copied only when it is pressed.
  std::optional<FieldTexts> before;
  if (key_pressed(ImGuiKey_Escape))
    before = FieldTexts{app.sign_in.login_text, app.sign_in.password_text, app.sign_in.recovery_code_text};

  draw_brand_panel(app, layout.brand);

  // The form is one container named by its title and described by its rules; moving to
  // registration or a password reset (or back) announces the form's title and rules once.
  begin_dialog(form.form, texts.title, texts.subtitle);
  announce_politely(form.title, std::string(texts.title) + ". " + std::string(texts.subtitle));
  draw_heading(form.title, texts.title, colours::ink, 31.0f, HeadingLevel::screen);
  draw_wrapped_text(form.subtitle, texts.subtitle, colours::muted, 14.0f);

  // The pending focus goes to its field; without a code field (another mode) to the password.
  std::optional<SignInField> focus_field;
  if (take_pending_focus(app)) {
    focus_field = app.focus.sign_in_field;
    if (focus_field == SignInField::recovery_code && !form.code_field) focus_field = SignInField::password;
  }
  const auto focus_if = [&](SignInField field) {
    if (focus_field == field) focus_next_widget();
  };

  draw_label(form.login_label, "Логин", true, colours::ink, 13.0f);
  focus_if(SignInField::login);
  const Interaction login =
      draw_text_field(form.login_field, "Логин", "Введите логин", app.sign_in.login_text, false);
  bool submitted = login.submitted;

  if (form.code_label && form.code_field) {
    draw_label(*form.code_label, "Код восстановления", true, colours::ink, 13.0f);
    // Always masked; Enter here does not submit.
    focus_if(SignInField::recovery_code);
    draw_text_field(*form.code_field, "Код восстановления", "Введите код", app.sign_in.recovery_code_text, true);
  }

  draw_label(form.password_label, texts.password_label, true, colours::ink, 13.0f);
  focus_if(SignInField::password);
  const Interaction password = draw_text_field(form.password_field, texts.password_label, texts.password_hint,
                                               app.sign_in.password_text, !app.sign_in.show_password);
  submitted = submitted || password.submitted;

  draw_check_box(form.show_password, "Показать пароль", app.sign_in.show_password);

  if (draw_button(form.submit, texts.submit, colours::accent, colours::white).clicked) action = SubmitCredentials{};
  if (submitted) action = SubmitCredentials{};

  // Drawn after the form's own controls although it sits beside the password label: Tab follows
  // drawing order, and from the login field it must reach the password, not leave the form.
  if (mode == AuthMode::SignIn && draw_link(form.forgot_link, "Забыли пароль?")) {
    action = SwitchAuthMode{AuthMode::ResetPassword};
  }

  if (mode == AuthMode::SignIn) {
    if (draw_link(form.mode_link, "Создать аккаунт")) action = SwitchAuthMode{AuthMode::Register};
    if (app.sign_in.offer_retry && !app.busy() && draw_link(form.retry_link, "Повторить вход")) action = Refresh{};
  } else {
    if (draw_link(form.mode_link, "Вернуться ко входу")) action = SwitchAuthMode{AuthMode::SignIn};
  }

  // The status line outside the form: a screen reader says a notice inside it with the form's
  // name and rules before it, every time.
  end_dialog();
  draw_app_status_line(app, form.status_line);

  if (before) {
    app.sign_in.login_text = std::move(before->login);
    app.sign_in.password_text = std::move(before->password);
    app.sign_in.recovery_code_text = std::move(before->code);
    if (mode != AuthMode::SignIn) action = SwitchAuthMode{AuthMode::SignIn};
  }
  return action;
}

}  // namespace quenlari::screens
