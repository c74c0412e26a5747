#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "main/dispatcher.hpp"
#include "main/hub_app.hpp"
#include "support/ui_harness.hpp"
#include "ui/screens/screens.hpp"
#include "ui/screens/sign_in_layout.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {
namespace {

using quenlari::testing::UiHarness;

// ---- layout ------------------------------------------------------------------------------------

struct LayoutCase {
  float width;
  float height;
  AuthMode mode;
  float panel;     // brand panel width
  Rect form;       // x, y, width, height
  float password;  // top of the password field
  float status;    // top of the status line
};

TEST(SignInLayout, PanelAndFormAtTheStartAndTheMinimumSize) {
  const LayoutCase cases[] = {
      {1110, 750, AuthMode::SignIn, 477, {608.5f, 149, 370, 452}, 360, 534},
      {1110, 750, AuthMode::ResetPassword, 477, {608.5f, 111, 370, 528}, 399, 573},
      {840, 584, AuthMode::Register, 361, {415.5f, 66, 370, 452}, 277, 451},
      {840, 584, AuthMode::ResetPassword, 361, {415.5f, 28, 370, 528}, 316, 490},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " mode " << static_cast<int>(c.mode));
    const Rect window{0, 0, c.width, c.height};
    const SignInLayout layout = sign_in_layout(window, c.mode);
    EXPECT_EQ(layout.brand.panel, (Rect{0, 0, c.panel, c.height}));
    EXPECT_EQ(layout.form.form, c.form);
    EXPECT_EQ(layout.form.password_field, (Rect{c.form.x, c.password, 370, 42}));
    EXPECT_EQ(layout.form.status_line, (Rect{c.form.x, c.status, 370, 62}));
    // Everything of the form stays inside the window, right of the panel.
    EXPECT_GE(layout.form.title.y, 0);
    EXPECT_LE(layout.form.status_line.bottom(), c.height);
    EXPECT_GE(layout.form.form.x, layout.brand.panel.right());
    EXPECT_LE(layout.form.form.right(), c.width);
    EXPECT_EQ(layout.form.code_field.has_value(), c.mode == AuthMode::ResetPassword);
  }
}

TEST(SignInLayout, BrandPanelTextColumnIconsAndRowEnds) {
  const SignInLayout layout = sign_in_layout({0, 0, 1110, 750}, AuthMode::SignIn);
  const BrandPanelLayout& brand = layout.brand;
  // Margin round(477 × 0.105) = 50; icon side min(0.37 × 477, 0.24 × 750) = 176.49.
  EXPECT_EQ(brand.name, (Rect{50, 40, 377, 45}));
  EXPECT_EQ(brand.caption, (Rect{50, 574, 377, 22}));
  EXPECT_EQ(brand.headline, (Rect{50, 599, 377, 49}));
  EXPECT_EQ(brand.tagline, (Rect{50, 652, 377, 48}));
  EXPECT_FLOAT_EQ(brand.vector_icon.rect.width, 176.49f);
  EXPECT_FLOAT_EQ(brand.vector_icon.rect.x, 0.17f * 477);
  EXPECT_FLOAT_EQ(brand.vector_icon.rect.y, 285 - 0.58f * 176.49f);
  EXPECT_FLOAT_EQ(brand.photo_icon.rect.width, 1.14f * 176.49f);
  EXPECT_FLOAT_EQ(brand.photo_icon.rect.y, 285 - 0.35f * 176.49f);
  EXPECT_FLOAT_EQ(brand.vector_icon.rotation, -0.18f);
  EXPECT_FLOAT_EQ(brand.photo_icon.rotation, 0.14f);

  const SignInFormLayout& form = layout.form;
  EXPECT_EQ(form.forgot_link, (Rect{608.5f + 251, 149 + 187, 119, 21}));
  EXPECT_EQ(form.retry_link, (Rect{608.5f + 219, 149 + 352, 151, 29}));
  EXPECT_LE(form.password_label.right(), form.forgot_link.x);
  EXPECT_LE(form.mode_link.right(), form.retry_link.x);

  // A window offset from the origin moves everything with it.
  const SignInLayout moved = sign_in_layout({10, 20, 1110, 750}, AuthMode::SignIn);
  EXPECT_EQ(moved.form.submit, form.submit.moved(10, 20));
  EXPECT_EQ(moved.brand.tagline, brand.tagline.moved(10, 20));
}

// ---- the screen, driven through the accessibility tree -------------------------------------------

// An environment whose operations never run: their bodies are kept, so the operation stays
// "running" for as long as the test needs.
struct SignInScreen {
  struct Raised {
    Action action;
    AuthMode mode;
    std::string login;
    std::string password;
    std::string code;
  };

  UiHarness ui;
  HubApp app;
  Environment env;
  std::vector<WorkerBody> parked;
  std::vector<Raised> raised;
  std::optional<Saved> stored_session;

  explicit SignInScreen(float width = 1110, float height = 750) : ui(width, height) {
    env.start_worker = [this](WorkerBody body) {
      parked.push_back(std::move(body));
      return true;
    };
    env.load_session = [this] { return stored_session; };
    env.focused_control = [] { return focused_widget(); };
  }

  // One frame of the window: the screen, then its action (if any) to the dispatcher.
  UiHarness::Draw draw = [this] {
    const Rect window{0, 0, ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y};
    if (auto action = draw_sign_in_screen(app, window)) {
      raised.push_back({*action, app.sign_in.auth_mode, app.sign_in.login_text, app.sign_in.password_text,
                        app.sign_in.recovery_code_text});
      dispatch(app, std::move(*action), env);
    }
  };

  void start() { ui.frames(2, draw); }

  const AccessNode& field(std::string_view name) const { return ui.node(name, Role::text_field); }
  bool shows(std::string_view label) const { return ui.tree().find(label) != nullptr; }
  bool spinning() const {
    for (const AccessNode& node : ui.tree().nodes()) {
      if (node.role == Role::busy_indicator) return true;
    }
    return false;
  }
  std::string title() const {
    for (const AccessNode& node : ui.tree().nodes()) {
      if (node.role == Role::heading) return node.label;
    }
    return {};
  }
};

template <class Kind>
bool is(const Action& action) {
  return std::holds_alternative<Kind>(action);
}

TEST(SignInScreen, LoginFieldHasTheFocusAtStartAndTakesTyping) {
  SignInScreen s;
  s.start();
  EXPECT_TRUE(s.field("Логин").focused);
  EXPECT_FALSE(s.app.focus.login_pending);
  s.ui.type("Anna.Petrova", s.draw);
  EXPECT_EQ(s.app.sign_in.login_text, "Anna.Petrova");
  EXPECT_EQ(s.field("Логин").value, "Anna.Petrova");
  EXPECT_EQ(s.title(), "Вход в Quenlari");
  EXPECT_TRUE(s.shows("Войдите один раз для всех программ на этом компьютере."));
  EXPECT_EQ(s.field("Пароль").description, "Введите пароль");
  EXPECT_TRUE(s.raised.empty());
}

TEST(SignInScreen, ControlsSitWhereTheLayoutPutsThemAtTheMinimumSize) {
  SignInScreen s(840, 584);
  s.app.sign_in.auth_mode = AuthMode::ResetPassword;
  s.start();
  const SignInFormLayout form = sign_in_layout({0, 0, 840, 584}, AuthMode::ResetPassword).form;
  EXPECT_EQ(s.field("Логин").rect, form.login_field);
  EXPECT_EQ(s.field("Код восстановления").rect, *form.code_field);
  EXPECT_EQ(s.field("Новый пароль").rect, form.password_field);
  EXPECT_EQ(s.ui.node("Сменить пароль", Role::button).rect, form.submit);
  EXPECT_EQ(s.ui.node("Вернуться ко входу", Role::link).rect, form.mode_link);
}

TEST(SignInScreen, EnterInTheLoginOrPasswordFieldSubmitsWithTheTypedTexts) {
  for (const AuthMode mode : {AuthMode::SignIn, AuthMode::Register, AuthMode::ResetPassword}) {
    for (const bool from_password : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode)
                                        << (from_password ? " password" : " login"));
      SignInScreen s;
      s.app.sign_in.auth_mode = mode;
      s.start();
      s.ui.type("  Anna ", s.draw);
      if (mode == AuthMode::ResetPassword) {
        s.ui.click("Код восстановления", s.draw, Role::text_field);
        s.ui.type("код-1", s.draw);
      }
      const std::string password_field = mode == AuthMode::ResetPassword ? "Новый пароль" : "Пароль";
      s.ui.click(password_field, s.draw, Role::text_field);
      s.ui.type("секретный пароль", s.draw);
      if (!from_password) s.ui.click("Логин", s.draw, Role::text_field);
      ASSERT_TRUE(s.raised.empty());

      s.ui.press(ImGuiKey_Enter, s.draw);
      ASSERT_EQ(s.raised.size(), 1u);
      const auto& raised = s.raised.front();
      EXPECT_TRUE(is<SubmitCredentials>(raised.action));
      EXPECT_EQ(raised.mode, mode);
      EXPECT_EQ(raised.login, "  Anna ");
      EXPECT_EQ(raised.password, "секретный пароль");
      EXPECT_EQ(raised.code, mode == AuthMode::ResetPassword ? "код-1" : "");
      // Dispatched: the secrets are emptied at once, the login stays as typed.
      EXPECT_TRUE(s.app.busy());
      EXPECT_EQ(s.app.sign_in.password_text, "");
      EXPECT_EQ(s.app.sign_in.recovery_code_text, "");
      EXPECT_EQ(s.app.sign_in.login_text, "  Anna ");
    }
  }
}

TEST(SignInScreen, EnterInAnEmptyFormSubmitsButNotFromTheCodeField) {
  SignInScreen s;
  s.start();
  s.ui.press(ImGuiKey_Enter, s.draw);
  ASSERT_EQ(s.raised.size(), 1u);
  EXPECT_TRUE(is<SubmitCredentials>(s.raised[0].action));
  // The status line shows the running check with its spinner.
  s.ui.frame(s.draw);
  EXPECT_TRUE(s.shows("Проверяем данные…"));
  EXPECT_TRUE(s.spinning());

  SignInScreen reset;
  reset.app.sign_in.auth_mode = AuthMode::ResetPassword;
  reset.start();
  reset.ui.click("Код восстановления", reset.draw, Role::text_field);
  reset.ui.type("abc", reset.draw);
  reset.ui.press(ImGuiKey_Enter, reset.draw);
  EXPECT_TRUE(reset.raised.empty());
  EXPECT_EQ(reset.app.sign_in.recovery_code_text, "abc");
}

TEST(SignInScreen, MainButtonSubmitsInEveryModeWithItsText) {
  const std::pair<AuthMode, std::string> cases[] = {{AuthMode::SignIn, "Войти"},
                                                    {AuthMode::Register, "Зарегистрироваться"},
                                                    {AuthMode::ResetPassword, "Сменить пароль"}};
  for (const auto& [mode, text] : cases) {
    SignInScreen s;
    s.app.sign_in.auth_mode = mode;
    s.start();
    s.ui.click(text, s.draw, Role::button);
    ASSERT_EQ(s.raised.size(), 1u) << text;
    EXPECT_TRUE(is<SubmitCredentials>(s.raised[0].action)) << text;
    EXPECT_EQ(s.raised[0].mode, mode);
  }
}

TEST(SignInScreen, ModeLinksAndEscapeSwitchModesKeepingTheLogin) {
  struct Step {
    std::string link;  // empty: the Escape key
    AuthMode to;
    std::string title;
  };
  const std::vector<Step> steps = {
      {"Создать аккаунт", AuthMode::Register, "Создать аккаунт"},
      {"Вернуться ко входу", AuthMode::SignIn, "Вход в Quenlari"},
      {"Забыли пароль?", AuthMode::ResetPassword, "Новый пароль"},
      {"", AuthMode::SignIn, "Вход в Quenlari"},
      {"Создать аккаунт", AuthMode::Register, "Создать аккаунт"},
      {"", AuthMode::SignIn, "Вход в Quenlari"},
  };
  SignInScreen s;
  s.start();
  s.ui.type("anna", s.draw);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.link.empty() ? std::string("Escape") : step.link);
    // Something typed into the secrets, the box ticked and a notice shown before each switch.
    const std::string password_field = s.app.sign_in.auth_mode == AuthMode::ResetPassword ? "Новый пароль" : "Пароль";
    s.ui.click(password_field, s.draw, Role::text_field);
    s.ui.type("пароль", s.draw);
    s.app.sign_in.show_password = true;
    s.app.notice = Notice{"Неверный логин или пароль.", true};
    s.raised.clear();

    if (step.link.empty()) {
      s.ui.press(ImGuiKey_Escape, s.draw);
    } else {
      s.ui.click(step.link, s.draw, Role::link);
    }
    ASSERT_EQ(s.raised.size(), 1u);
    ASSERT_TRUE(is<SwitchAuthMode>(s.raised[0].action));
    EXPECT_EQ(std::get<SwitchAuthMode>(s.raised[0].action).mode, step.to);
    s.ui.frames(2, s.draw);
    EXPECT_EQ(s.app.sign_in.auth_mode, step.to);
    EXPECT_EQ(s.title(), step.title);
    EXPECT_EQ(s.app.sign_in.login_text, "anna");
    EXPECT_EQ(s.app.sign_in.password_text, "");
    EXPECT_FALSE(s.app.sign_in.show_password);
    EXPECT_FALSE(s.shows("Неверный логин или пароль."));
    EXPECT_TRUE(s.field("Логин").focused) << "the login field has the focus after a switch";
  }
}

TEST(SignInScreen, EscapeInSignInModeChangesNothingNotEvenATypedLogin) {
  SignInScreen s;
  s.start();
  s.ui.type("anna", s.draw);
  s.ui.type(".petrova", s.draw);
  s.ui.press(ImGuiKey_Escape, s.draw);
  s.ui.frame(s.draw);
  EXPECT_TRUE(s.raised.empty());
  EXPECT_EQ(s.app.sign_in.login_text, "anna.petrova");
  EXPECT_EQ(s.app.sign_in.auth_mode, AuthMode::SignIn);
}

TEST(SignInScreen, ModeTextsAndWhichControlsEachModeShows) {
  SignInScreen s;
  s.start();
  EXPECT_TRUE(s.shows("Забыли пароль?"));
  EXPECT_TRUE(s.shows("Создать аккаунт"));
  EXPECT_FALSE(s.shows("Код восстановления"));
  EXPECT_FALSE(s.shows("Вернуться ко входу"));

  s.app.sign_in.auth_mode = AuthMode::Register;
  s.ui.frame(s.draw);
  EXPECT_TRUE(s.shows("Начните логин с латинской буквы. Можно добавить цифры, точку, дефис или подчёркивание."));
  EXPECT_EQ(s.field("Пароль").description, "От 12 символов");
  EXPECT_FALSE(s.shows("Забыли пароль?"));
  EXPECT_FALSE(s.shows("Код восстановления"));
  EXPECT_TRUE(s.shows("Вернуться ко входу"));

  s.app.sign_in.auth_mode = AuthMode::ResetPassword;
  s.ui.frame(s.draw);
  EXPECT_TRUE(s.shows("Запросите у администратора код восстановления для своего логина."));
  EXPECT_EQ(s.field("Код восстановления").description, "Введите код");
  EXPECT_EQ(s.field("Новый пароль").description, "От 12 символов");
  EXPECT_FALSE(s.shows("Забыли пароль?"));
  EXPECT_FALSE(s.shows("Создать аккаунт"));
}

TEST(SignInScreen, ShowPasswordUnmasksOnlyTheNewPasswordNeverTheCode) {
  SignInScreen s;
  s.app.sign_in.auth_mode = AuthMode::ResetPassword;
  s.app.sign_in.password_text = "новый пароль 1";
  s.app.sign_in.recovery_code_text = "код";
  s.start();
  EXPECT_EQ(s.field("Новый пароль").value, "●●●●●●●●●●●●●●") << "masked: one dot per character, never the text";
  // The box answers on its square and text, at the left of its row.
  const Rect box = s.ui.node("Показать пароль", Role::check_box).rect;
  s.ui.click_at({box.x + 8, box.centre().y}, s.draw);
  EXPECT_TRUE(s.app.sign_in.show_password);
  s.ui.frame(s.draw);
  EXPECT_EQ(s.field("Новый пароль").value, "новый пароль 1");
  EXPECT_EQ(s.field("Код восстановления").value, "●●●");
}

TEST(SignInScreen, StartUpRefreshThenRetryLinkOnceItFailed) {
  SignInScreen s;
  s.start();
  EXPECT_FALSE(s.shows("Повторить вход"));

  // Starting with a stored session: its login filled in, the refresh spinning, no retry yet, and
  // the focus waits until the refresh is over.
  SignInScreen t;
  t.stored_session = Saved{"anna", "token", "https://127.0.0.1:8443/", 4102444800};
  start_up(t.app, t.env);
  ASSERT_TRUE(t.app.busy());
  t.start();
  EXPECT_TRUE(t.app.sign_in.offer_retry);
  EXPECT_FALSE(t.shows("Повторить вход"));
  EXPECT_TRUE(t.shows("Обновляем библиотеку…"));
  EXPECT_TRUE(t.spinning());
  EXPECT_EQ(t.field("Логин").value, "anna");
  EXPECT_FALSE(t.field("Логин").focused);

  t.app.pending.reset();
  apply_result(t.app, Failed{"Нет соединения с сервером."});
  t.ui.frames(2, t.draw);
  EXPECT_TRUE(t.shows("Повторить вход"));
  EXPECT_TRUE(t.field("Пароль").focused) << "the login came back filled: the password is what is missing";
  EXPECT_EQ(t.ui.node("Нет соединения с сервером.").live, LiveRegion::assertive);
  t.ui.click("Повторить вход", t.draw, Role::link);
  ASSERT_EQ(t.raised.size(), 1u);
  EXPECT_TRUE(is<Refresh>(t.raised[0].action));
  EXPECT_TRUE(t.app.busy());
}

TEST(SignInScreen, WhileAnOperationRunsNothingIsGreyedAndActionsAreDiscarded) {
  SignInScreen s;
  s.app.sign_in.login_text = "anna";
  s.start();
  s.ui.click("Войти", s.draw, Role::button);
  ASSERT_TRUE(s.app.busy());
  s.ui.frame(s.draw);
  for (const AccessNode& node : s.ui.tree().nodes()) EXPECT_FALSE(node.disabled) << node.label;
  EXPECT_TRUE(s.shows("Проверяем данные…"));

  // Links still raise their actions; the dispatcher drops them.
  s.ui.click("Создать аккаунт", s.draw, Role::link);
  EXPECT_TRUE(is<SwitchAuthMode>(s.raised.back().action));
  EXPECT_EQ(s.app.sign_in.auth_mode, AuthMode::SignIn);
  // Fields keep working.
  s.ui.click("Логин", s.draw, Role::text_field);
  s.ui.type(".p", s.draw);
  EXPECT_EQ(s.app.sign_in.login_text, "anna.p");
}

TEST(SignInScreen, NoticeShowsInTheStatusRowInItsColour) {
  SignInScreen s;
  s.app.notice = Notice{"Пароль изменён. Войдите с новым паролем.", false};
  s.start();
  const AccessNode& notice = s.ui.node("Пароль изменён. Войдите с новым паролем.");
  EXPECT_EQ(notice.live, LiveRegion::polite);
  EXPECT_EQ(notice.rect, sign_in_layout({0, 0, 1110, 750}, AuthMode::SignIn).form.status_line);
}

}  // namespace
}  // namespace quenlari::screens
