#include "ui/widgets.hpp"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/ui_harness.hpp"
#include "ui/fonts.hpp"
#include "ui/theme.hpp"

namespace quenlari {
namespace {

using testing::UiHarness;

// Colours of every vertex the last frame drew.
std::vector<ImU32> drawn_colours() {
  std::vector<ImU32> colours;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) colours.push_back(v.col);
  }
  return colours;
}

// The horizontal extent of everything the last frame drew in this colour.
std::pair<float, float> drawn_x_range(Rgb colour) {
  const ImU32 wanted = IM_COL32(colour.r, colour.g, colour.b, 255);
  float lo = 1e9f;
  float hi = -1e9f;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      if (v.col != wanted) continue;
      lo = std::min(lo, v.pos.x);
      hi = std::max(hi, v.pos.x);
    }
  }
  return {lo, hi};
}

bool drew(Rgb colour) {
  const ImU32 wanted = IM_COL32(colour.r, colour.g, colour.b, 255);
  for (ImU32 c : drawn_colours()) {
    if (c == wanted) return true;
  }
  return false;
}

TEST(Widgets, EachWidgetReportsOneNodeAtItsRectangle) {
  UiHarness ui;
  std::string login = "anna";
  std::string password = "secret";
  bool show = true;
  IconTable icons;
  ui.frame([&] {
    draw_label({10, 10, 200, 20}, "Логин", true, colours::ink, 13);
    draw_heading({10, 40, 300, 46}, "Библиотека", colours::ink, 37, HeadingLevel::screen);
    draw_wrapped_text({10, 90, 300, 48}, "Администратор подтвердит оплату вручную.", colours::muted, 14);
    draw_button({10, 140, 121, 35}, "Установить", colours::white, colours::ink,
                ButtonOptions{}.label("Установить — Quenlari Фото"));
    draw_link({10, 180, 200, 29}, "Личный кабинет ↗");
    draw_text_field({10, 210, 370, 44}, "Логин", "Введите логин", login, false);
    draw_text_field({10, 260, 370, 44}, "Пароль", "Введите пароль", password, true);
    draw_check_box({10, 310, 200, 28}, "Показать пароль", show);
    draw_program_icon(icons, {10, 340, 34, 34}, "photo");
    draw_brand_gradient({400, 10, 300, 200});
  });

  struct Expected {
    std::string label;
    Role role;
    Rect rect;
  };
  const std::vector<Expected> expected = {
      {"Логин", Role::text, {10, 10, 200, 20}},
      {"Библиотека", Role::heading, {10, 40, 300, 46}},
      {"Администратор подтвердит оплату вручную.", Role::text, {10, 90, 300, 48}},
      {"Установить — Quenlari Фото", Role::button, {10, 140, 121, 35}},
      {"Личный кабинет ↗", Role::link, {10, 180, 200, 29}},
      {"Логин", Role::text_field, {10, 210, 370, 44}},
      {"Пароль", Role::text_field, {10, 260, 370, 44}},
      {"Показать пароль", Role::check_box, {10, 310, 200, 28}},
      {"photo", Role::graphic, {10, 340, 34, 34}},
      {"", Role::graphic, {400, 10, 300, 200}},
  };
  ASSERT_EQ(ui.tree().nodes().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const AccessNode& node = ui.tree().nodes()[i];
    EXPECT_EQ(node.label, expected[i].label) << i;
    EXPECT_EQ(node.role, expected[i].role) << i;
    EXPECT_EQ(node.rect, expected[i].rect) << i;
  }
  EXPECT_EQ(ui.node("Логин", Role::text_field).value, "anna");
  EXPECT_EQ(ui.node("Логин", Role::text_field).description, "") << "the hint describes only an empty field";
  EXPECT_EQ(ui.node("Пароль", Role::text_field).value, "●●●●●●") << "one dot per character, never the text";
  EXPECT_EQ(ui.node("Логин").role, Role::text) << "the first in drawing order without a role";
  EXPECT_EQ(ui.node("Показать пароль").checked, true);
}

TEST(Widgets, ClickOnAButtonFoundByLabelReportsItOnce) {
  UiHarness ui;
  int clicks = 0;
  int other_clicks = 0;
  const auto draw = [&] {
    if (draw_button({100, 100, 160, 40}, "Войти", colours::accent, colours::white).clicked) ++clicks;
    if (draw_button({300, 100, 160, 40}, "Отмена", colours::panel_fill, colours::ink).clicked) ++other_clicks;
  };
  ui.frame(draw);
  ui.click("Войти", draw);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(other_clicks, 0);
  ui.click_at({50, 50}, draw);
  EXPECT_EQ(clicks, 1) << "a click beside the button";
}

TEST(Widgets, RepeatedTextsAreTellApartInsideScopedIds) {
  UiHarness ui;
  std::vector<int> clicks(3, 0);
  const auto draw = [&] {
    for (int i = 0; i < 3; ++i) {
      ScopedId row(i);
      if (draw_button({10, 10.0f + 50.0f * static_cast<float>(i), 121, 35}, "Открыть", colours::white, colours::ink)
              .clicked) {
        ++clicks[static_cast<std::size_t>(i)];
      }
    }
  };
  ui.frame(draw);
  ui.click_at({60, 77}, draw);  // the second row
  EXPECT_THAT(clicks, ::testing::ElementsAre(0, 1, 0));
}

TEST(Widgets, EmptyTextsDrawNothingAndStillReportTheirPlace) {
  UiHarness ui;
  std::string text;
  ui.frame([&] {
    draw_label({10, 10, 100, 20}, {}, false, colours::ink, 13);
    draw_wrapped_text({10, 40, 100, 20}, {}, colours::ink, 13);
    draw_link({10, 70, 100, 20}, {});
    draw_button({10, 100, 100, 20}, {}, colours::white, colours::ink);
    draw_text_field({10, 130, 100, 30}, {}, {}, text, false);
    with_tooltip(draw_label({10, 170, 100, 20}, "x", false, colours::ink, 13), {});
    ScopedId scope{std::string_view{}};
  });
  EXPECT_EQ(ui.tree().nodes().size(), 6u);
}

TEST(Widgets, DisabledButtonIgnoresClicksAndSaysSo) {
  UiHarness ui;
  bool clicked = false;
  const auto draw = [&] {
    clicked |= draw_button({10, 10, 200, 56}, "", colours::white, colours::ink,
                           ButtonOptions{}.label("Фото").checked(false).disabled())
                   .clicked;
  };
  ui.frame(draw);
  ui.click("Фото", draw);
  EXPECT_FALSE(clicked);
  EXPECT_TRUE(ui.node("Фото").disabled);
  EXPECT_EQ(ui.node("Фото").checked, false);
}

TEST(Widgets, ButtonBorderIsGreyAtRestAndAccentUnderThePointer) {
  UiHarness ui;
  const auto white_button = [&] { draw_button({100, 100, 121, 35}, "Обновить", colours::white, colours::ink); };
  ui.hover({600, 600}, white_button);
  EXPECT_TRUE(drew(colours::button_border));
  EXPECT_FALSE(drew(colours::accent));
  ui.hover({150, 110}, white_button);
  ui.frame(white_button);
  EXPECT_TRUE(drew(colours::accent));
  EXPECT_TRUE(drew(hover_fill(colours::white)));

  const auto accent_button = [&] { draw_button({100, 100, 121, 35}, "Войти", colours::accent, colours::white); };
  ui.frame(accent_button);
  EXPECT_TRUE(drew(hover_fill(colours::accent))) << "an accent button darkens towards ink";
  ui.hover({600, 600}, accent_button);
  EXPECT_TRUE(drew(colours::accent));
  EXPECT_FALSE(drew(hover_fill(colours::accent)));
}

TEST(Widgets, LabelTooWideEndsInsideItsRectangle) {
  UiHarness ui;
  const Rect rect{100, 10, 120, 20};
  const std::string long_text = "Quenlari Видеомонтаж — профессиональный монтаж и цветокоррекция";
  ui.frame([&] { draw_label(rect, long_text, false, colours::ink, 12.5f); });
  const auto [lo, hi] = drawn_x_range(colours::ink);
  EXPECT_GE(lo, rect.x);
  EXPECT_LE(hi, rect.right());
  EXPECT_GT(hi, rect.right() - 12.0f) << "the cut text still fills the width";
  const ImFontGlyph* dots = font(FontFamily::proportional, 12.5f)->FindGlyphNoFallback(0x2026);
  ASSERT_NE(dots, nullptr);
  bool ends_with_ellipsis = false;
  for (const ImDrawVert& v : ImGui::GetDrawData()->CmdLists[0]->VtxBuffer) {
    ends_with_ellipsis |= v.uv.x == dots->U0 && v.uv.y == dots->V0;
  }
  EXPECT_TRUE(ends_with_ellipsis);
  EXPECT_EQ(ui.node(long_text).rect, rect) << "the node keeps the full text";
}

TEST(Widgets, EdgesAndRulesLandOnWholePixelsAtTheWindowScale) {
  // The layout's fractional numbers would smear a border or a one-point rule over two pixels.
  struct Case {
    float pixels_per_point;
    float left, right;  // where the filled rectangle's edges land
    float rule_centre;  // the centre of the vertical rule: half a point right of its grid line
  };
  for (const Case c : {Case{1.0f, 10.0f, 111.0f, 205.5f}, Case{2.0f, 10.5f, 110.5f, 206.0f}}) {
    UiHarness ui;
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(c.pixels_per_point, c.pixels_per_point);
    ui.frame([] {
      fill_rect({10.3f, 20.6f, 100.4f, 30.2f}, colours::rule);
      draw_line({205.35f, 10.0f}, {205.35f, 100.0f}, colours::accent, 1.0f);
    });
    const auto [left, right] = drawn_x_range(colours::rule);
    EXPECT_FLOAT_EQ(left, c.left) << c.pixels_per_point;
    EXPECT_FLOAT_EQ(right, c.right) << c.pixels_per_point;
    const auto [lo, hi] = drawn_x_range(colours::accent);
    EXPECT_FLOAT_EQ((lo + hi) / 2.0f, c.rule_centre) << c.pixels_per_point;
  }
}

TEST(Widgets, TextFieldTakesTypedCyrillicText) {
  UiHarness ui;
  std::string login;
  const auto draw = [&] { draw_text_field({20, 20, 370, 44}, "Логин", "Введите логин", login, false); };
  ui.frame(draw);
  ui.click("Логин", draw);
  EXPECT_TRUE(ui.node("Логин").focused);
  ui.type("Ёжик-Привет", draw);
  EXPECT_EQ(login, "Ёжик-Привет");
  ui.press(ImGuiKey_Backspace, draw);
  EXPECT_EQ(login, "Ёжик-Приве");
  EXPECT_EQ(ui.node("Логин").value, "Ёжик-Приве");
}

TEST(Widgets, EnterInAFocusedFieldSubmitsIt) {
  UiHarness ui;
  std::string login;
  int submitted = 0;
  const auto draw = [&] {
    if (draw_text_field({20, 20, 370, 44}, "Логин", "", login, false).submitted) ++submitted;
  };
  ui.frame(draw);
  ui.press(ImGuiKey_Enter, draw);
  EXPECT_EQ(submitted, 0) << "not focused";
  ui.click("Логин", draw);
  ui.type("anna", draw);
  ui.press(ImGuiKey_Enter, draw);
  EXPECT_EQ(submitted, 1);
}

TEST(Widgets, FieldsWithTheSameNameShareFocusOthersDoNot) {
  UiHarness ui;
  std::string a;
  std::string b;
  std::string c;
  const auto draw = [&] {
    draw_text_field({20, 20, 300, 40}, "Поле", "", a, false);
    draw_text_field({20, 80, 300, 40}, "Поле", "", b, false);
    draw_text_field({20, 140, 300, 40}, "Другое", "", c, false);
  };
  ui.frame(draw);
  ui.click_at({100, 160}, draw);
  ui.type("я", draw);
  EXPECT_EQ(c, "я");
  EXPECT_EQ(a + b, "");
}

TEST(Widgets, FocusRequestAndTabMoveTheKeyboardBetweenFields) {
  UiHarness ui;
  std::string login;
  std::string password;
  bool want_focus = true;
  const auto draw = [&] {
    if (want_focus) {
      focus_next_widget();
      want_focus = false;
    }
    draw_text_field({20, 20, 370, 44}, "Логин", "", login, false);
    draw_text_field({20, 80, 370, 44}, "Пароль", "", password, true);
  };
  ui.frames(2, draw);
  ui.type("anna", draw);
  EXPECT_EQ(login, "anna");
  ui.press(ImGuiKey_Tab, draw);
  ui.frame(draw);
  ui.type("пароль", draw);
  EXPECT_EQ(login, "anna");
  EXPECT_EQ(password, "пароль");
  EXPECT_TRUE(ui.node("Пароль").focused);
}

TEST(Widgets, TabVisitsFieldsLinksAndButtonsInDrawingOrderWithoutClicking) {
  UiHarness ui;
  std::string login;
  std::string password;
  int clicks = 0;
  bool want_focus = true;
  const auto draw = [&] {
    if (want_focus) {
      focus_next_widget();
      want_focus = false;
    }
    draw_text_field({20, 20, 370, 44}, "Логин", "", login, false);
    if (draw_link({20, 70, 119, 21}, "Забыли пароль?")) ++clicks;
    draw_text_field({20, 100, 370, 44}, "Пароль", "", password, true);
    if (draw_button({20, 160, 370, 44}, "Войти", colours::accent, colours::white).clicked) ++clicks;
  };
  ui.frames(2, draw);
  std::vector<std::string> visited;
  for (int i = 0; i < 5; ++i) {
    ui.press(ImGuiKey_Tab, draw);
    ui.frame(draw);
    for (const AccessNode& node : ui.tree().nodes()) {
      if (node.focused) visited.push_back(node.label);
    }
  }
  EXPECT_THAT(visited, ::testing::ElementsAre("Забыли пароль?", "Пароль", "Войти", "Логин", "Забыли пароль?"));
  EXPECT_EQ(clicks, 0);
}

TEST(Widgets, FocusedButtonShowsARingAndEnterClicksIt) {
  UiHarness ui;
  int clicks = 0;
  WidgetId wanted = 0;
  bool ask = false;
  const auto draw = [&] {
    draw_button({20, 20, 160, 40}, "Войти", colours::accent, colours::white);
    if (ask) request_focus(wanted);
    const Interaction cancel = draw_button({20, 80, 160, 40}, "Отмена", colours::panel_fill, colours::ink);
    wanted = cancel.id;
    if (cancel.clicked) ++clicks;
  };
  ui.frame(draw);
  EXPECT_FALSE(ui.node("Отмена").focused);
  ask = true;
  ui.frame(draw);
  ask = false;
  ui.frame(draw);
  EXPECT_TRUE(ui.node("Отмена").focused);
  EXPECT_EQ(focused_widget(), wanted);
  ui.press(ImGuiKey_Enter, draw);
  EXPECT_EQ(clicks, 1);
}

TEST(Widgets, CheckBoxTogglesOnClick) {
  UiHarness ui;
  bool show = false;
  const auto draw = [&] { draw_check_box({20, 20, 200, 28}, "Показать пароль", show); };
  ui.frame(draw);
  ui.click_at({30, 34}, draw);
  EXPECT_TRUE(show);
  EXPECT_EQ(ui.node("Показать пароль").checked, true);
}

TEST(Widgets, TooltipTextBecomesTheDescription) {
  UiHarness ui;
  const auto draw = [&] {
    with_tooltip(draw_label({20, 20, 60, 20}, "Очень длинное название программы", false, colours::ink, 12.5f),
                 "Очень длинное название программы");
  };
  // Drawn, not merely begun: the toolkit hides a new tooltip for its first frame.
  const auto tooltip_shown = [] {
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    return tip != nullptr && tip->Active && !tip->Hidden;
  };
  ui.hover({300, 300}, draw);
  EXPECT_FALSE(tooltip_shown());
  EXPECT_FALSE(tooltip_wait());
  EXPECT_EQ(ui.node("Очень длинное название программы").description, "Очень длинное название программы");

  // Only once the pointer has rested on the text for half a second (a frame is 1/60 s here);
  // meanwhile the window is told when to draw the frame that shows it.
  ui.hover({40, 30}, draw);
  ui.frames(28, draw);
  EXPECT_FALSE(tooltip_shown());
  const auto wait = tooltip_wait();
  ASSERT_TRUE(wait);
  EXPECT_GT(*wait, std::chrono::milliseconds(0));
  EXPECT_LE(*wait, std::chrono::milliseconds(40));
  // The frame drawn when it is due only measures the tooltip, and asks for the next one at once
  // (a resting pointer brings no input that would draw it): that one shows it.
  int frames = 0;
  while (!tooltip_shown() && frames < 10) {
    const auto asked = tooltip_wait();
    ASSERT_TRUE(asked) << "a frame without a wake-up after it, at frame " << frames;
    ui.frame(draw);
    ++frames;
  }
  EXPECT_TRUE(tooltip_shown());
  EXPECT_FALSE(tooltip_wait());

  // Moving on starts the wait again.
  ui.hover({45, 30}, draw);
  EXPECT_FALSE(tooltip_shown());
}

TEST(Widgets, NoticeTextIsALiveRegion) {
  UiHarness ui;
  ui.frame([&] {
    draw_notice_text({20, 20, 300, 40}, "Неверный логин или пароль.", true);
    draw_notice_text({20, 80, 300, 40}, "Программа установлена.", false);
  });
  EXPECT_EQ(ui.node("Неверный логин или пароль.").live, LiveRegion::assertive);
  EXPECT_EQ(ui.node("Программа установлена.").live, LiveRegion::polite);
}

TEST(Widgets, ProgramIconDrawsItsTextureOnlyWhenThereIsOne) {
  UiHarness ui;
  IconTable icons;
  const auto texture = reinterpret_cast<TextureHandle>(static_cast<std::intptr_t>(42));
  icons.insert("photo", texture);
  const auto uses_texture = [&] {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
      for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) {
        if (cmd.TextureId == texture && cmd.ElemCount > 0) return true;
      }
    }
    return false;
  };
  ui.frame([&] { draw_program_icon(icons, {10, 10, 34, 34}, "photo", 0.3f); });
  EXPECT_TRUE(uses_texture());
  ui.frame([&] { draw_program_icon(icons, {10, 10, 34, 34}, "vector"); });
  EXPECT_FALSE(uses_texture());
}

TEST(Widgets, ScrollAreaHoldsItsChildrenAndScrollsWithTheWheel) {
  UiHarness ui;
  Point origin;
  const auto draw = [&] {
    ScrollArea list("library-0-0", {10, 100, 400, 200}, 16 * 82.0f);
    origin = list.origin();
    for (int i = 0; i < 16; ++i) {
      ScopedId row(i);
      draw_label({origin.x, origin.y + 82.0f * static_cast<float>(i), 300, 24}, "Программа " + std::to_string(i),
                 true, colours::ink, 15);
    }
  };
  ui.frame(draw);
  EXPECT_EQ(origin, (Point{10, 100}));
  const AccessNode& area = ui.node("library-0-0");
  EXPECT_EQ(area.role, Role::scroll_area);
  const AccessNode& first = ui.node("Программа 0");
  EXPECT_EQ(&ui.tree().at(first.parent), &area);

  ui.frame(draw);  // the scroll range is known from the second frame on
  ImGui::GetIO().MouseWheel = -3.0f;
  ui.hover({100, 200}, draw);
  ui.frame(draw);
  EXPECT_LT(origin.y, 100.0f);
}

TEST(Widgets, DropDownListsItsEntriesAndReportsTheChoice) {
  UiHarness ui;
  std::string chosen;
  const auto draw = [&] {
    DropDown list("named-offers", {20, 20, 400, 40}, "Выбрать готовый набор", 356, 250);
    if (list.entry("Дизайн · 4 шт. · 2 990 ₽", false, true, "Дизайн\nФото, Вектор")) chosen = "Дизайн";
    if (list.entry("Видео · 3 шт. · Уже есть заявка", false, false)) chosen = "Видео";
  };
  ui.frame(draw);
  EXPECT_EQ(ui.node("Выбрать готовый набор").role, Role::combo_box);
  EXPECT_EQ(ui.tree().find("Видео · 3 шт. · Уже есть заявка"), nullptr) << "closed";

  ui.click("Выбрать готовый набор", draw);
  ui.frame(draw);
  ASSERT_NE(ui.tree().find("Видео · 3 шт. · Уже есть заявка"), nullptr);
  EXPECT_TRUE(ui.node("Видео · 3 шт. · Уже есть заявка").disabled);
  ui.click("Видео · 3 шт. · Уже есть заявка", draw);
  EXPECT_EQ(chosen, "");
  ui.click("Дизайн · 4 шт. · 2 990 ₽", draw);
  EXPECT_EQ(chosen, "Дизайн");
  ui.frame(draw);
  EXPECT_EQ(ui.tree().find("Дизайн · 4 шт. · 2 990 ₽"), nullptr) << "closed after the choice";
}

TEST(Widgets, DropDownListOpensBelowItsFaceAtItsOwnWidth) {
  UiHarness ui;
  const auto draw = [&] {
    DropDown list("named-offers", {20, 20, 494, 40}, "Выбрать готовый набор", 450, 250);
    for (int i = 0; i < 12; ++i) {
      const ScopedId id(i);
      list.entry("Набор · 2 шт. · 1 500 ₽", false, true);
    }
  };
  ui.frame(draw);
  ui.click("Выбрать готовый набор", draw);
  ui.frames(2, draw);  // the toolkit sizes a new list in its first frame and shows it in the next
  const AccessNode& face = ui.node("Выбрать готовый набор", Role::combo_box);
  const AccessNode& list = ui.node("Выбрать готовый набор", Role::list);
  EXPECT_EQ(&ui.tree().at(list.parent), &face);
  EXPECT_FLOAT_EQ(list.rect.width, 450.0f) << "narrower than the 494-point face";
  EXPECT_FLOAT_EQ(list.rect.height, 250.0f) << "twelve entries scroll within the limit";
  EXPECT_FLOAT_EQ(list.rect.x, 20.0f);
  EXPECT_GE(list.rect.y, 58.0f) << "under the face";
  const AccessNode& entry = ui.node("Набор · 2 шт. · 1 500 ₽", Role::option);
  EXPECT_EQ(&ui.tree().at(entry.parent), &list);
  EXPECT_LE(entry.rect.right(), list.rect.right());
}

TEST(Widgets, DropDownIsReachedOpenedAndChosenFromTheKeyboard) {
  UiHarness ui;
  std::string chosen;
  bool start = true;
  const auto draw = [&] {
    if (start) focus_next_widget();
    start = false;
    draw_button({20, 100, 120, 34}, "До", colours::white, colours::ink);
    DropDown list("named-offers", {20, 200, 400, 40}, chosen.empty() ? "Выбрать готовый набор" : chosen, 356, 250);
    for (const char* name : {"Дизайн", "Видео", "Звук"}) {
      if (list.entry(name, chosen == name, std::string_view(name) != "Видео")) chosen = name;
    }
  };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.node("До").focused);
  ui.press(ImGuiKey_Tab, draw);
  ui.frame(draw);
  ASSERT_TRUE(ui.node("Выбрать готовый набор", Role::combo_box).focused) << "Tab goes on from the button";
  EXPECT_EQ(ui.tree().find("Дизайн"), nullptr);

  ui.press(ImGuiKey_Enter, draw);
  ui.frame(draw);
  ASSERT_NE(ui.tree().find("Дизайн", Role::option), nullptr) << "Enter opens the list";
  EXPECT_TRUE(ui.node("Дизайн", Role::option).focused) << "on its first entry";
  ui.press(ImGuiKey_DownArrow, draw);
  EXPECT_TRUE(ui.node("Звук", Role::option).focused) << "the arrows pass over a disabled entry";
  ui.press(ImGuiKey_UpArrow, draw);
  EXPECT_TRUE(ui.node("Дизайн", Role::option).focused);
  ui.press(ImGuiKey_DownArrow, draw);
  ui.press(ImGuiKey_Enter, draw);
  EXPECT_EQ(chosen, "Звук");
  ui.frame(draw);
  EXPECT_EQ(ui.tree().find("Дизайн", Role::option), nullptr) << "closed after the choice";
  EXPECT_TRUE(ui.node("Звук", Role::combo_box).focused) << "the keyboard is back on the face";

  ui.press(ImGuiKey_Space, draw);
  ui.frame(draw);
  ASSERT_NE(ui.tree().find("Дизайн", Role::option), nullptr) << "Space opens it too";
  EXPECT_EQ(ui.node("Звук", Role::option).selected, true);
  ui.press(ImGuiKey_Escape, draw);
  ui.frame(draw);
  EXPECT_EQ(ui.tree().find("Дизайн", Role::option), nullptr) << "Escape closes it";
  EXPECT_EQ(chosen, "Звук") << "without a choice";
  EXPECT_TRUE(ui.node("Звук", Role::combo_box).focused);
}

}  // namespace
}  // namespace quenlari
