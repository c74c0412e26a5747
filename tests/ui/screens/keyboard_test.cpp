// The whole window driven by the keyboard alone: every screen drawn by the drawing step, every
// action handed to the dispatcher, operations parked so the test decides how they end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "library_fixture.hpp"
#include "api/client/account.hpp"
#include "main/dispatcher.hpp"
#include "main/hub_app.hpp"
#include "support/temp_home.hpp"
#include "support/ui_harness.hpp"
#include "ui/screens/screens.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {
namespace {

using quenlari::testing::build_of;
using quenlari::testing::full_reach_catalog;
using quenlari::testing::grant;
using quenlari::testing::pending_order;
using quenlari::testing::snapshot_of;
using quenlari::testing::TempHome;
using quenlari::testing::UiHarness;

struct KeyboardWindow {
  TempHome home;
  UiHarness ui;
  HubApp app;
  Environment env;
  std::vector<WorkerBody> parked;
  std::vector<Action> raised;
  std::string password_at_submit;

  UiHarness::Draw draw = [this] {
    const Rect window{0, 0, ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y};
    if (auto action = draw_frame(app, window)) {
      if (std::holds_alternative<SubmitCredentials>(*action)) password_at_submit = app.sign_in.password_text;
      raised.push_back(*action);
      dispatch(app, std::move(*action), env);
    }
  };

  explicit KeyboardWindow(float width = 1110, float height = 750) : ui(width, height) {
    env.start_worker = [this](WorkerBody body) {
      parked.push_back(std::move(body));
      return true;
    };
    env.load_session = [] { return std::optional<Saved>(); };
    env.focused_control = [] { return focused_widget(); };
    ui.frames(2, draw);
  }

  // The running operation ends with `result`, as the results step would apply it.
  void finish(OperationResult result) {
    app.pending.reset();
    apply_result(app, std::move(result));
    ui.frames(2, draw);
  }
  void signed_in(Account account, std::vector<Package> packages = {}) {
    finish(SignedIn{snapshot_of(std::move(account), std::move(packages))});
  }
  // Signed in with every program within the discount's reach, on the own-set page.
  void on_own_set_page() {
    LibrarySnapshot snapshot = snapshot_of(Account{"anna", {}, {}, {}});
    snapshot.catalog = full_reach_catalog();
    finish(SignedIn{snapshot});
    app.workspace.section = Section::OwnSetPage;
    ui.frames(2, draw);
  }

  void key(int key, bool shift = false) {
    ui.press(key, draw, shift);
    ui.frame(draw);
  }
  void tab(bool shift = false) { key(ImGuiKey_Tab, shift); }
  void type(std::string_view text) { ui.type(text, draw); }

  // The label of the control with keyboard focus, empty when none shows it.
  std::string focused() const {
    for (const AccessNode& node : ui.tree().nodes()) {
      if (node.focused) return node.label;
    }
    return {};
  }
  // Tab until the control with this label has the focus; false when it never gets it.
  bool tab_to(std::string_view label, int limit = 60) {
    for (int i = 0; i < limit; ++i) {
      if (focused() == label) return true;
      tab();
    }
    return focused() == label;
  }
  template <class Kind>
  bool last_raised() const {
    return !raised.empty() && std::holds_alternative<Kind>(raised.back());
  }
};

// ---- sign-in --------------------------------------------------------------------------------------

TEST(Keyboard, TabFollowsReadingOrderOnEverySignInFormAndShiftTabGoesBack) {
  struct Case {
    AuthMode mode;
    std::vector<std::string> order;  // after the login field, which has the focus at the start
  };
  const std::vector<Case> cases = {
      {AuthMode::SignIn, {"Пароль", "Показать пароль", "Войти", "Забыли пароль?", "Создать аккаунт"}},
      {AuthMode::Register, {"Пароль", "Показать пароль", "Зарегистрироваться", "Вернуться ко входу"}},
      {AuthMode::ResetPassword,
       {"Код восстановления", "Новый пароль", "Показать пароль", "Сменить пароль", "Вернуться ко входу"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    KeyboardWindow w;
    w.app.sign_in.auth_mode = c.mode;
    w.ui.frames(2, w.draw);
    ASSERT_EQ(w.focused(), "Логин");
    std::vector<std::string> visited;
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      w.tab();
      visited.push_back(w.focused());
    }
    EXPECT_EQ(visited, c.order);
    std::vector<std::string> back;
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      w.tab(true);
      back.push_back(w.focused());
    }
    std::vector<std::string> expected_back(c.order.rbegin() + 1, c.order.rend());
    expected_back.push_back("Логин");
    EXPECT_EQ(back, expected_back);
    EXPECT_TRUE(w.raised.empty()) << "moving the focus activates nothing";
  }
}

TEST(Keyboard, LoginTabPasswordEnterSignsInAndTabThenStartsAtTheWorkspacesFirstControl) {
  KeyboardWindow w;
  w.type("anna");
  w.tab();
  w.type("секретный пароль");
  w.key(ImGuiKey_Enter);
  ASSERT_TRUE(w.last_raised<SubmitCredentials>());
  EXPECT_EQ(w.password_at_submit, "секретный пароль");
  EXPECT_EQ(w.app.sign_in.login_text, "anna");
  EXPECT_TRUE(w.app.busy());

  // The focus waits on the section's item, and Tab goes on from there.
  w.signed_in(Account{"anna", {grant("photo")}, {}, {}}, {build_of("photo", "1.0.0")});
  ASSERT_TRUE(w.app.snapshot);
  EXPECT_EQ(w.focused(), "Библиотека");
  w.tab();
  EXPECT_EQ(w.focused(), "Обновления");
}

TEST(Keyboard, SigningInWithThePointerPutsTheFocusOnTheSectionWithoutItsRing) {
  KeyboardWindow w;
  w.type("anna");
  w.ui.click("Пароль", w.draw, Role::text_field);
  w.type("секретный пароль");
  w.ui.click("Войти", w.draw, Role::button);
  ASSERT_TRUE(w.last_raised<SubmitCredentials>());
  w.signed_in(Account{"anna", {}, {}, {}});
  EXPECT_EQ(w.focused(), "") << "no ring before the keyboard is used";
  w.tab();
  EXPECT_THAT(w.focused(), ::testing::AnyOf("Библиотека", "Обновления"));
}

// After a failed attempt the caret waits in the field to retype or correct: typing goes there
// at once and Enter sends again, with no other key.
TEST(Keyboard, AFailedAttemptPutsTheCaretInTheFieldToRetype) {
  struct Case {
    AuthMode mode;
    std::string_view failure;
    std::string field;  // the focused field's label
  };
  const std::vector<Case> cases = {
      {AuthMode::SignIn, texts::sign_in_refused, "Пароль"},
      {AuthMode::SignIn, texts::password_rule, "Пароль"},
      {AuthMode::SignIn, texts::connection, "Пароль"},
      {AuthMode::SignIn, texts::login_rule, "Логин"},
      {AuthMode::Register, texts::registered_sign_in_refused, "Логин"},
      {AuthMode::Register, texts::password_rule, "Пароль"},
      {AuthMode::ResetPassword, texts::recovery_code_refused, "Код восстановления"},
      {AuthMode::ResetPassword, texts::password_rule, "Новый пароль"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failure) + " in mode " + std::to_string(static_cast<int>(c.mode)));
    KeyboardWindow w;
    w.app.sign_in.auth_mode = c.mode;
    w.ui.frames(2, w.draw);
    w.type("anna");
    ASSERT_TRUE(w.tab_to(c.mode == AuthMode::ResetPassword ? "Новый пароль" : "Пароль"));
    w.type("неверный пароль");
    w.key(ImGuiKey_Enter);
    ASSERT_TRUE(w.last_raised<SubmitCredentials>());
    w.finish(Failed{std::string(c.failure)});
    EXPECT_EQ(w.focused(), c.field);

    w.raised.clear();
    w.type("zz");
    if (c.field == "Код восстановления") {
      EXPECT_EQ(w.app.sign_in.recovery_code_text, "zz");
      continue;  // Enter there does not send
    }
    w.key(ImGuiKey_Enter);
    ASSERT_TRUE(w.last_raised<SubmitCredentials>());
    if (c.field == "Логин") {
      EXPECT_EQ(w.app.sign_in.login_text, "zz") << "the login to correct is selected, as Tab selects it";
    } else {
      EXPECT_EQ(w.password_at_submit, "zz");
    }
  }
}

TEST(Keyboard, ALoginThatComesBackFilledLeavesTheFocusOnThePassword) {
  KeyboardWindow w;
  w.type("anna");
  w.app.sign_in.auth_mode = AuthMode::ResetPassword;
  w.app.pending = PendingOperation{};
  w.finish(PasswordChanged{});
  EXPECT_EQ(w.focused(), "Пароль");
  w.type("новый пароль");
  EXPECT_EQ(w.app.sign_in.login_text, "anna");
  EXPECT_EQ(w.app.sign_in.password_text, "новый пароль");

  // Signed out on purpose, the login is emptied and takes the focus.
  w.signed_in(Account{"anna", {}, {}, {}});
  w.finish(SignedOut{});
  EXPECT_EQ(w.focused(), "Логин");
}

// ---- the workspace --------------------------------------------------------------------------------

TEST(Keyboard, ACardsButtonKeepsTheFocusWhenItsTextChanges) {
  KeyboardWindow w;
  w.signed_in(Account{"anna", {grant("photo")}, {}, {}}, {build_of("photo", "1.0.0")});
  ASSERT_TRUE(w.tab_to("Установить — Quenlari Фото"));
  // A refresh (the list's button, the five-minute timer) leaves the focus where it is.
  w.app.pending = PendingOperation{};
  w.signed_in(Account{"anna", {grant("photo")}, {}, {}}, {build_of("photo", "1.0.0")});
  ASSERT_EQ(w.focused(), "Установить — Quenlari Фото");
  w.key(ImGuiKey_Enter);
  ASSERT_TRUE(w.last_raised<Install>());
  // The install ends with the program in place: the same button now opens it.
  w.app.pending.reset();
  w.app.installed = {{"photo", "1.0.0"}};
  w.ui.frames(2, w.draw);
  EXPECT_EQ(w.focused(), "Открыть — Quenlari Фото");
  w.key(ImGuiKey_Enter);
  EXPECT_TRUE(w.last_raised<Launch>());
}

TEST(Keyboard, AfterARequestIsSentTheFocusIsBackOnTheControlThatOpenedIt) {
  struct Case {
    std::string opener;
    Order order;
    std::string after;  // the same control, its text changed by the pending request
  };
  const std::vector<Case> cases = {
      {"Выбрать — Quenlari Вектор", pending_order("vector"), "В кабинете ↗ — Quenlari Вектор"},
      {"Выбрать тариф", pending_order("all"), "Заявка отправлена ↗"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener);
    KeyboardWindow w;
    w.signed_in(Account{"anna", {}, {}, {}});
    ASSERT_TRUE(w.tab_to(c.opener));
    w.key(ImGuiKey_Enter);
    ASSERT_TRUE(w.app.request_form);
    ASSERT_TRUE(w.tab_to("Отправить заявку"));
    w.key(ImGuiKey_Enter);
    ASSERT_TRUE(w.last_raised<SendRequest>());
    w.finish(OrderPlaced{c.order});
    ASSERT_FALSE(w.app.request_form);
    EXPECT_EQ(w.focused(), c.after);
  }
}

TEST(Keyboard, OnTheOwnSetPageTabFollowsTheRowsAndASentSetLeavesTheFocusOnTheSection) {
  KeyboardWindow w;
  w.on_own_set_page();
  ASSERT_TRUE(w.tab_to("Выйти"));
  w.tab();
  EXPECT_EQ(w.focused(), "Выбрать все");
  w.tab();
  EXPECT_EQ(w.focused(), "Обновить список");

  for (const char* name : {"Фото", "Вектор"}) {
    ASSERT_TRUE(w.tab_to(name)) << name;
    w.key(ImGuiKey_Space);
  }
  ASSERT_TRUE(w.tab_to("Перейти к заявке"));
  w.key(ImGuiKey_Enter);
  ASSERT_TRUE(w.app.request_form);
  ASSERT_TRUE(w.tab_to("Отправить заявку"));
  w.key(ImGuiKey_Enter);
  w.finish(OrderPlaced{pending_order("set", {"photo", "vector"})});
  ASSERT_TRUE(w.app.own_set_page.own_set.empty());
  w.ui.frames(2, w.draw);
  EXPECT_EQ(w.focused(), "Свой набор");
}

// The window draws only on input: the frame that gives the focus back may be the last one before
// the next key, so Tab must go on from the control that took the focus in that very frame.
TEST(Keyboard, TabRightAfterTheRequestScreenClosesGoesOnFromTheOpener) {
  struct Case {
    std::string name;
    bool send;  // else Escape
    std::string opener, next;
  };
  const std::vector<Case> cases = {
      {"closed", false, "Выбрать — Quenlari Вектор", "Выбрать — Quenlari Видео"},
      {"sent set", true, "Свой набор", "Личный кабинет ↗"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardWindow w;
    LibrarySnapshot snapshot = snapshot_of(Account{"anna", {}, {}, {}});
    snapshot.catalog = full_reach_catalog();
    w.finish(SignedIn{snapshot});
    if (c.send) {
      w.app.workspace.section = Section::OwnSetPage;
      w.ui.frames(2, w.draw);
      ASSERT_TRUE(w.tab_to("Фото"));
      w.key(ImGuiKey_Space);
      ASSERT_TRUE(w.tab_to("Перейти к заявке"));
    } else {
      ASSERT_TRUE(w.tab_to(c.opener));
    }
    w.key(ImGuiKey_Enter);
    ASSERT_TRUE(w.app.request_form);
    if (c.send) {
      ASSERT_TRUE(w.tab_to("Отправить заявку"));
      w.key(ImGuiKey_Enter);
      w.app.pending.reset();
      apply_result(w.app, OrderPlaced{pending_order("set", {"photo"})});
      // One frame finds the opener gone, the next puts the focus on the section's item.
      w.ui.frames(2, w.draw);
    } else {
      w.ui.press(ImGuiKey_Escape, w.draw);  // the key's release draws the frame that gives the focus back
    }
    ASSERT_FALSE(w.app.request_form);
    ASSERT_EQ(w.focused(), c.opener);
    w.tab();
    EXPECT_EQ(w.focused(), c.next);
  }
}

TEST(Keyboard, TheReadyMadeSetListOpensOnTheSelectedEntry) {
  KeyboardWindow w;
  LibrarySnapshot snapshot = snapshot_of(Account{"anna", {}, {}, {}});
  snapshot.catalog = full_reach_catalog();
  snapshot.catalog.offers = {{"Монтаж", {"photo", "video"}, 1500, PresetMode::price, 1500},
                             {"Документы", {"pdf", "sheets", "text"}, 1100, PresetMode::percent, 20}};
  w.finish(SignedIn{snapshot});
  w.app.workspace.section = Section::OwnSetPage;
  w.app.own_set_page.own_set = {"pdf", "sheets", "text"};
  w.ui.frames(2, w.draw);
  ASSERT_TRUE(w.tab_to("Документы"));
  w.key(ImGuiKey_Enter);
  w.ui.frames(2, w.draw);
  EXPECT_THAT(w.focused(), ::testing::StartsWith("Документы · 3 шт."));

  // The highlight's tooltip waits half a second, as the pointer's does, so that moving through
  // the list does not cover the entries below.
  const auto tooltip_shown = [] {
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    return tip != nullptr && tip->Active && !tip->Hidden;
  };
  w.key(ImGuiKey_UpArrow);
  ASSERT_THAT(w.focused(), ::testing::StartsWith("Монтаж · 2 шт."));
  EXPECT_FALSE(tooltip_shown());
  w.ui.frames(36, w.draw);  // 0.6 s
  EXPECT_TRUE(tooltip_shown());
}

TEST(Keyboard, SpaceTicksTheCheckBoxAndEnterActivatesButtonsAndLinks) {
  KeyboardWindow w;
  w.tab();
  w.tab();
  ASSERT_EQ(w.focused(), "Показать пароль");
  w.key(ImGuiKey_Space);
  EXPECT_TRUE(w.app.sign_in.show_password);
  EXPECT_EQ(w.ui.node("Показать пароль", Role::check_box).checked, true);
  w.key(ImGuiKey_Space);
  EXPECT_FALSE(w.app.sign_in.show_password);

  ASSERT_TRUE(w.tab_to("Создать аккаунт"));
  w.key(ImGuiKey_Enter);
  ASSERT_TRUE(w.last_raised<SwitchAuthMode>());
  EXPECT_EQ(w.app.sign_in.auth_mode, AuthMode::Register);
  EXPECT_EQ(w.focused(), "Логин");

  ASSERT_TRUE(w.tab_to("Зарегистрироваться"));
  w.key(ImGuiKey_Enter);
  EXPECT_TRUE(w.last_raised<SubmitCredentials>());
}

// The outline of `rect` drawn in the accent colour in the last frame.
bool outlined_in_accent(Rect rect) {
  const ImDrawData* data = ImGui::GetDrawData();
  const ImU32 accent = to_u32(colours::accent);
  int on_edge = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col != accent) continue;
      const bool near_left = std::abs(v.pos.x - rect.x) < 2.0f;
      const bool near_right = std::abs(v.pos.x - rect.right()) < 2.0f;
      const bool inside_y = v.pos.y > rect.y - 2.0f && v.pos.y < rect.bottom() + 2.0f;
      if ((near_left || near_right) && inside_y) ++on_edge;
    }
  }
  return on_edge > 0;
}

TEST(Keyboard, AFieldShowsItsFocusedBorderInTheFrameItTakesTheFocus) {
  KeyboardWindow w;
  w.ui.click("Создать аккаунт", w.draw, Role::link);
  ASSERT_EQ(w.app.sign_in.auth_mode, AuthMode::Register);
  bool seen = false;
  for (int i = 0; i < 5 && !seen; ++i) {
    w.ui.frame(w.draw);
    const AccessNode& login = w.ui.node("Логин", Role::text_field);
    if (!login.focused) {
      EXPECT_FALSE(outlined_in_accent(login.rect));
      continue;
    }
    seen = true;
    EXPECT_TRUE(outlined_in_accent(login.rect)) << "focused in frame " << i << " without its border";
  }
  EXPECT_TRUE(seen);
}

// ---- the workspace --------------------------------------------------------------------------------

TEST(Keyboard, SpaceTicksSetCardsTabReachesTheirRemoveButtonsAndAVanishedFocusGoesOn) {
  KeyboardWindow w;
  w.on_own_set_page();

  for (const char* name : {"Фото", "Вектор"}) {
    ASSERT_TRUE(w.tab_to(name)) << name;
    w.key(ImGuiKey_Space);
  }
  EXPECT_EQ(w.app.own_set_page.own_set, (OwnSet{"photo", "vector"}));
  EXPECT_EQ(w.ui.node("Вектор", Role::button).checked, true);

  ASSERT_TRUE(w.tab_to("Убрать «Фото» из набора"));
  w.key(ImGuiKey_Enter);
  EXPECT_EQ(w.app.own_set_page.own_set, (OwnSet{"vector"}));

  // "Выбрать все" goes once used; the focus goes to the control that followed it.
  ASSERT_TRUE(w.tab_to("Выбрать все"));
  w.key(ImGuiKey_Space);
  EXPECT_EQ(w.app.own_set_page.own_set.size(), 16u);
  EXPECT_EQ(w.ui.tree().find("Выбрать все"), nullptr);
  EXPECT_EQ(w.focused(), "Обновить список");

  ASSERT_TRUE(w.tab_to("Сбросить выбор"));
  w.key(ImGuiKey_Enter);
  EXPECT_TRUE(w.app.own_set_page.own_set.empty());
  w.tab();
  EXPECT_EQ(w.focused(), "Библиотека");
}

TEST(Keyboard, AFocusedCardComesWholeIntoViewAndEscapeFromTheRequestScreenLeavesTheListAsItWas) {
  KeyboardWindow w(840, 584);
  w.signed_in(Account{"anna", {}, {}, {}});
  // Deep into the list: the focus follows into view and scrolls it, ring and all.
  const auto ring_in_view = [&](std::string_view label) {
    const Rect ring = w.ui.node(label).rect.grown(2.0f);
    const Rect list = w.ui.node("library/0/0", Role::scroll_area).rect;
    return ring.y >= list.y && ring.bottom() <= list.bottom();
  };
  ASSERT_TRUE(w.tab_to("Выбрать — Quenlari Эффекты"));
  w.ui.frames(2, w.draw);
  EXPECT_TRUE(ring_in_view("Выбрать — Quenlari Эффекты"));
  ASSERT_TRUE(w.tab_to("Выбрать — Quenlari Таблицы"));
  w.ui.frames(2, w.draw);
  EXPECT_TRUE(ring_in_view("Выбрать — Quenlari Таблицы"));
  w.tab(true);
  w.ui.frames(2, w.draw);
  EXPECT_TRUE(ring_in_view("Выбрать — Quenlari Чертёж"));
  w.tab();
  w.ui.frames(2, w.draw);
  const std::vector<AccessNode> before(w.ui.tree().nodes().begin(), w.ui.tree().nodes().end());

  w.key(ImGuiKey_Enter);
  ASSERT_TRUE(w.app.request_form);
  w.key(ImGuiKey_Escape);
  ASSERT_FALSE(w.app.request_form);
  w.ui.frames(3, w.draw);

  EXPECT_EQ(w.focused(), "Выбрать — Quenlari Таблицы");
  const auto after = w.ui.tree().nodes();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].label, before[i].label);
    EXPECT_EQ(after[i].rect, before[i].rect) << before[i].label;
  }
}

TEST(Keyboard, ListsStartAtTheirTopForWhoeverSignsInNext) {
  KeyboardWindow w(840, 584);
  const Account anna{"anna", {}, {}, {}};
  w.signed_in(anna);
  const float top = w.ui.node("Quenlari Фото").rect.y;
  w.ui.hover({500.0f, 450.0f}, w.draw);
  ImGui::GetIO().MouseWheel = -5.0f;
  w.ui.hover({500.0f, 450.0f}, w.draw);
  w.ui.frame(w.draw);
  ASSERT_LT(w.ui.node("Quenlari Фото").rect.y, top);

  w.finish(SignedOut{});
  ASSERT_FALSE(w.app.snapshot);
  w.signed_in(Account{"boris", {}, {}, {}});
  EXPECT_EQ(w.ui.node("Quenlari Фото").rect.y, top);
}

// Up and Down move along the sections and never leave them for the page beside, whichever page
// it is: the own set's cards stand close to the items.
TEST(Keyboard, UpAndDownStayAmongTheSections) {
  KeyboardWindow w;
  w.on_own_set_page();
  ASSERT_TRUE(w.tab_to("Свой набор"));
  for (const char* expected : {"Подписки", "Обновления", "Библиотека", "Библиотека"}) {
    w.key(ImGuiKey_UpArrow);
    EXPECT_EQ(w.focused(), expected);
  }
  for (const char* expected : {"Обновления", "Подписки", "Свой набор", "Свой набор"}) {
    w.key(ImGuiKey_DownArrow);
    EXPECT_EQ(w.focused(), expected);
  }
  w.tab();
  EXPECT_EQ(w.focused(), "Личный кабинет ↗") << "Tab goes on from the item the arrows reached";
}

}  // namespace
}  // namespace quenlari::screens
