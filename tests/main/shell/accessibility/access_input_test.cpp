// A screen reader's requests reach the screens as the input a click or typing gives.
#include <gtest/gtest.h>

#include <optional>

#include "main/actions.hpp"
#include "main/hub_app.hpp"
#include "main/shell/accessibility/access_input.hpp"
#include "support/ui_harness.hpp"
#include "ui/screens/screens.hpp"

namespace quenlari {
namespace {

using testing::UiHarness;

AccessRequest edit(WidgetId widget, int start, int end, std::string text) {
  return {AccessRequest::Kind::replace_text, widget, start, end, std::move(text)};
}
AccessRequest press(WidgetId widget) { return {AccessRequest::Kind::activate, widget, 0, -1, {}}; }
AccessRequest focus(WidgetId widget) { return {AccessRequest::Kind::focus, widget, 0, -1, {}}; }

class AccessInputTest : public ::testing::Test {
 protected:
  // Frames until the requests are all applied (and a few more for their effects to show).
  void run_requests() {
    for (int i = 0; i < 40 && (input.step(requests) || i < 3); ++i) ui.frame(draw);
    ui.frames(2, draw);
  }

  WidgetId widget(std::string_view label, Role role) const { return ui.node(label, role).widget; }

  HubApp app;
  std::optional<Action> raised;
  UiHarness ui;
  UiHarness::Draw draw = [this] {
    if (auto action = screens::draw_frame(app, {0, 0, 1110, 750})) raised = std::move(action);
  };
  AccessRequestQueue requests;
  AccessInput input;
};

TEST_F(AccessInputTest, FillsFieldsOneAfterAnotherAndPressesTheButton) {
  ui.frame(draw);
  app.sign_in.login_text = "old";
  ui.frame(draw);
  requests.push(edit(widget("Логин", Role::text_field), 0, -1, "reader.user"));
  requests.push(edit(widget("Пароль", Role::text_field), 0, -1, "секрет-1"));
  run_requests();
  EXPECT_EQ(app.sign_in.login_text, "reader.user");
  EXPECT_EQ(app.sign_in.password_text, "секрет-1");
  EXPECT_TRUE(ui.node("Пароль", Role::text_field).focused);
  EXPECT_FALSE(raised.has_value());

  requests.push(press(widget("Войти", Role::button)));
  run_requests();
  ASSERT_TRUE(raised.has_value());
  EXPECT_TRUE(std::holds_alternative<SubmitCredentials>(*raised));
}

TEST_F(AccessInputTest, InsertsAndDeletesWithinTheText) {
  app.sign_in.login_text = "reader";
  ui.frame(draw);
  const WidgetId login = widget("Логин", Role::text_field);
  requests.push(edit(login, 6, 6, ".user"));
  requests.push(edit(login, 0, 2, ""));
  run_requests();
  EXPECT_EQ(app.sign_in.login_text, "ader.user");
}

TEST_F(AccessInputTest, FocusMovesToTheControl) {
  ui.frame(draw);
  requests.push(focus(widget("Войти", Role::button)));
  run_requests();
  EXPECT_TRUE(ui.node("Войти", Role::button).focused);
  EXPECT_FALSE(raised.has_value());
}

TEST_F(AccessInputTest, AnEditForAFieldThatIsGoneIsDropped) {
  ui.frame(draw);
  requests.push(edit(12345u, 0, -1, "lost"));
  requests.push(edit(widget("Логин", Role::text_field), 0, -1, "kept"));
  run_requests();
  EXPECT_EQ(app.sign_in.login_text, "kept");
}

}  // namespace
}  // namespace quenlari
