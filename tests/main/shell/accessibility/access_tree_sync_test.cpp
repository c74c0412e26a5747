// The rules that carry frames of the accessibility tree over to long-lived accessible objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/shell/accessibility/access_tree_sync.hpp"

namespace quenlari {
namespace {

AccessNode node(Role role, std::string label, Rect rect = {10, 10, 100, 20}, std::size_t parent = no_node) {
  AccessNode n;
  n.role = role;
  n.label = std::move(label);
  n.rect = rect;
  n.parent = parent;
  return n;
}

AccessNode control(WidgetId widget, std::string label) {
  AccessNode n = node(Role::button, std::move(label));
  n.widget = widget;
  return n;
}

TEST(NodeKeys, StayWithTheirControlOrTextWhenOthersComeAndGo) {
  const std::vector<AccessNode> before = {node(Role::text, "Логин"), control(7, "Войти"), node(Role::text, "Логин")};
  const std::vector<AccessNode> after = {node(Role::heading, "Вход"), node(Role::text, "Логин"), control(7, "Войти"),
                                         node(Role::text, "Логин")};
  const auto was = node_keys(before);
  const auto now = node_keys(after);
  EXPECT_EQ(was[0], now[1]);
  EXPECT_EQ(was[1], now[2]);  // a control by its identity
  EXPECT_EQ(was[2], now[3]);  // a repeated text by its running number
  EXPECT_NE(now[1], now[3]);
  EXPECT_NE(now[0], now[1]);
}

TEST(NodeKeys, AProgressBarAndADialogKeepTheirKeysAsTheirTextsChange) {
  const auto was =
      node_keys(std::vector<AccessNode>{node(Role::progress_bar, "Загрузка  0.1 из 45.8 МБ"),
                                        node(Role::dialog, "Вход в Quenlari"), node(Role::text, "Логин", {}, 1)});
  const auto now =
      node_keys(std::vector<AccessNode>{node(Role::progress_bar, "Загрузка  14.6 из 45.8 МБ"),
                                        node(Role::dialog, "Создать аккаунт"), node(Role::text, "Логин", {}, 1)});
  EXPECT_EQ(was, now);
}

TEST(Selection, IsAFocusedFieldsNonEmptyRangeWithinItsText) {
  AccessNode field = node(Role::text_field, "Логин");
  field.value = "ёжик";
  field.focused = true;
  field.selection_start = 1;
  field.selection_end = 3;
  EXPECT_EQ(selection_of(field), (CharacterRange{1, 3}));
  field.selection_end = 9;  // past the end: up to it
  EXPECT_EQ(selection_of(field), (CharacterRange{1, 4}));
  field.selection_end = 1;
  EXPECT_EQ(selection_of(field), std::nullopt);
  field.selection_end = 3;
  field.focused = false;  // a field not being edited shows no selection
  EXPECT_EQ(selection_of(field), std::nullopt);
}

TEST(NodeKeys, TextsInDifferentContainersAreDifferent) {
  const std::vector<AccessNode> nodes = {node(Role::scroll_area, "list.a"), node(Role::scroll_area, "list.b"),
                                         node(Role::text, "PDF", {}, 0), node(Role::text, "PDF", {}, 1)};
  const auto keys = node_keys(nodes);
  EXPECT_NE(keys[2], keys[3]);
  EXPECT_EQ(keys[2].find('#'), std::string::npos);
}

TEST(States, FollowTheNode) {
  AccessSnapshot snapshot;
  snapshot.window = {0, 0, 1110, 750};
  AccessNode chip = control(1, "Все");
  chip.selected = true;
  AccessNode card = control(2, "Видео");
  card.checked = false;
  AccessNode field = node(Role::text_field, "Логин");
  field.focused = true;
  AccessNode greyed = control(3, "Отправить");
  greyed.disabled = true;
  snapshot.nodes = {chip, card, field, greyed, node(Role::text, "Логин")};

  const auto states = [&](std::size_t i) { return states_of(snapshot, i); };
  EXPECT_TRUE(has(states(0), AccessState::selectable) && has(states(0), AccessState::selected));
  EXPECT_TRUE(has(states(1), AccessState::checkable));
  EXPECT_FALSE(has(states(1), AccessState::checked));
  EXPECT_TRUE(has(states(2), AccessState::focused) && has(states(2), AccessState::editable) &&
              has(states(2), AccessState::single_line) && has(states(2), AccessState::focusable));
  EXPECT_FALSE(has(states(3), AccessState::enabled) || has(states(3), AccessState::sensitive) ||
               has(states(3), AccessState::focusable));
  EXPECT_FALSE(has(states(4), AccessState::focusable) || has(states(4), AccessState::selectable));
  for (std::size_t i = 0; i < snapshot.nodes.size(); ++i) {
    EXPECT_TRUE(has(states(i), AccessState::visible) && has(states(i), AccessState::showing)) << i;
  }
}

TEST(States, ACardScrolledOutOfItsAreaIsNotShowing) {
  AccessSnapshot snapshot;
  snapshot.window = {0, 0, 1110, 750};
  snapshot.nodes = {node(Role::scroll_area, "list", {200, 100, 800, 400}),
                    node(Role::button, "Установить — Quenlari PDF", {300, 480, 100, 30}, 0),
                    node(Role::button, "Установить — Quenlari Фото", {300, 520, 100, 30}, 0),
                    node(Role::button, "Выйти", {10, 760, 100, 30})};
  EXPECT_TRUE(has(states_of(snapshot, 1), AccessState::showing));   // partly inside
  EXPECT_FALSE(has(states_of(snapshot, 2), AccessState::showing));  // below the area
  EXPECT_FALSE(has(states_of(snapshot, 3), AccessState::showing));  // below the window
}

TEST(States, AnOpenDropDownIsExpandedAndItsEntriesShowBelowIt) {
  AccessSnapshot snapshot;
  snapshot.window = {0, 0, 1110, 750};
  snapshot.nodes = {node(Role::combo_box, "Выбрать готовый набор", {300, 100, 300, 36}),
                    node(Role::list, "Выбрать готовый набор", {300, 140, 300, 200}, 0),
                    node(Role::option, "Дизайн и вёрстка · 4 шт. · 2 295 ₽", {306, 146, 288, 24}, 1),
                    node(Role::option, "Видео · 3 шт.", {306, 360, 288, 24}, 1)};
  EXPECT_TRUE(has(states_of(snapshot, 0), AccessState::expandable) &&
              has(states_of(snapshot, 0), AccessState::expanded));
  EXPECT_TRUE(has(states_of(snapshot, 2), AccessState::showing));   // outside the face, inside its list
  EXPECT_FALSE(has(states_of(snapshot, 3), AccessState::showing));  // scrolled out of the list
  snapshot.nodes.resize(1);
  EXPECT_TRUE(has(states_of(snapshot, 0), AccessState::expandable));
  EXPECT_FALSE(has(states_of(snapshot, 0), AccessState::expanded));
}

TEST(Actions, PressToggleOrActivateByRole) {
  AccessNode card = control(1, "Видео");
  card.checked = true;
  const struct {
    AccessNode node;
    std::optional<std::string_view> action;
  } cases[] = {
      {control(1, "Войти"), "press"},
      {card, "toggle"},
      {node(Role::check_box, "Показать пароль"), "toggle"},
      {node(Role::link, "Создать аккаунт"), "press"},
      {node(Role::combo_box, "Готовые наборы"), "press"},
      {node(Role::option, "Видеостудия"), "press"},
      {node(Role::text_field, "Логин"), "activate"},
      {node(Role::text, "Логин"), std::nullopt},
      {node(Role::progress_bar, "Загрузка"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(action_of(c.node), c.action) << c.node.label;
}

TEST(LiveRegions, AnnounceANewOrChangedTextOnly) {
  AccessNode notice = node(Role::text, "Программа установлена. Нажмите «Открыть».");
  notice.live = LiveRegion::polite;
  AccessNode other = notice;
  other.label = "Скачиваем и проверяем программу…";
  AccessNode empty = notice;
  empty.label.clear();
  const AccessNode plain = node(Role::text, notice.label);

  EXPECT_TRUE(announces(nullptr, notice));
  EXPECT_TRUE(announces(&other, notice));
  EXPECT_TRUE(announces(&plain, notice));
  EXPECT_FALSE(announces(&notice, notice));
  EXPECT_FALSE(announces(nullptr, empty));
  EXPECT_FALSE(announces(nullptr, plain));
}

TEST(Text, CharactersAreCodePoints) {
  const std::string text = "Пароль-1";
  EXPECT_EQ(character_count(text), 8u);
  EXPECT_EQ(byte_offset(text, 0), 0u);
  EXPECT_EQ(byte_offset(text, 2), 4u);
  EXPECT_EQ(byte_offset(text, 7), 13u);
  EXPECT_EQ(byte_offset(text, 50), text.size());
  AccessNode bar = node(Role::progress_bar, "Загрузка  1.0 из 5.0 МБ");
  bar.value = "20 %";
  EXPECT_EQ(percent_of(bar), 20.0);
}

TEST(Text, RangesByCharacterWordAndLine) {
  const std::string text = "Дизайн и  вёрстка";  // two spaces before the last word
  struct Case {
    std::size_t offset;
    TextUnit unit;
    CharacterRange range;
  };
  const Case cases[] = {
      {0, TextUnit::character, {0, 1}},     {17, TextUnit::character, {17, 17}}, {99, TextUnit::character, {17, 17}},
      {3, TextUnit::word_start, {0, 7}},    {6, TextUnit::word_start, {0, 7}},   {8, TextUnit::word_start, {7, 10}},
      {12, TextUnit::word_start, {10, 17}}, {3, TextUnit::word_end, {0, 6}},     {7, TextUnit::word_end, {6, 8}},
      {9, TextUnit::word_end, {8, 17}},     {5, TextUnit::line, {0, 17}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_range_at(text, c.offset, c.unit), c.range)
        << "offset " << c.offset << ", unit " << static_cast<int>(c.unit);
  }
  EXPECT_EQ(text_range_at("", 0, TextUnit::word_start), (CharacterRange{0, 0}));
}

TEST(Text, AnEditIsWhatChangedBetweenTheCommonStartAndEnd) {
  struct Case {
    std::string before;
    std::string after;
    TextEdit edit;
  };
  const Case cases[] = {
      {"", "s", {0, "", "s"}},           {"slep", "slepo", {4, "", "o"}},
      {"slepov", "sleov", {3, "p", ""}}, {"ёжик", "ёлка", {1, "жик", "лка"}},
      {"aaa", "aa", {2, "a", ""}},  // a repeat: the end one goes
      {"пароль", "", {0, "пароль", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(text_edit(c.before, c.after), c.edit) << c.before << " → " << c.after;
}

}  // namespace
}  // namespace quenlari
