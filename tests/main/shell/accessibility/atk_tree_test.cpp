// The ATK objects a screen reader sees, carried over from frame to frame (no bus needed: the
// objects and their signals are ATK's own).
#include <gtest/gtest.h>

#include <atk/atk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "main/shell/accessibility/atk/atk_tree.hpp"

namespace quenlari {
namespace {

AccessNode node(Role role, std::string label, WidgetId widget = 0, Rect rect = {10, 20, 30, 40}) {
  AccessNode n;
  n.role = role;
  n.label = std::move(label);
  n.widget = widget;
  n.rect = rect;
  return n;
}

std::shared_ptr<const AccessSnapshot> snapshot(std::vector<AccessNode> nodes, ScreenPlacement placement = {}) {
  auto s = std::make_shared<AccessSnapshot>();
  s->nodes = std::move(nodes);
  s->window = {0, 0, 1110, 750};
  s->placement = placement;
  return s;
}

// Every state change, children change, announcement, property change and text event, as
// "signal[:detail] name [what]".
gboolean record(GSignalInvocationHint* hint, guint, const GValue* values, gpointer data) {
  GSignalQuery query;
  g_signal_query(hint->signal_id, &query);
  std::string entry = query.signal_name;
  if (hint->detail != 0) entry += std::string(":") + g_quark_to_string(hint->detail);
  const gchar* name = atk_object_get_name(ATK_OBJECT(g_value_get_object(&values[0])));
  entry += std::string(" ") + (name != nullptr ? name : "");
  if (entry.starts_with("state-change")) {
    entry += std::string(" ") + g_value_get_string(&values[1]) + (g_value_get_boolean(&values[2]) ? "+" : "-");
  }
  if (entry.starts_with("announcement")) entry += std::string(" «") + g_value_get_string(&values[1]) + "»";
  if (entry.starts_with("text-insert") || entry.starts_with("text-remove")) {
    entry += " " + std::to_string(g_value_get_int(&values[1])) + "+" + std::to_string(g_value_get_int(&values[2])) +
             " «" + g_value_get_string(&values[3]) + "»";
  }
  if (entry.starts_with("text-caret-moved")) entry += " " + std::to_string(g_value_get_int(&values[1]));
  static_cast<std::vector<std::string>*>(data)->push_back(entry);
  return TRUE;
}

class AtkTreeTest : public ::testing::Test {
 protected:
  AtkTreeTest() {
    g_type_class_unref(g_type_class_ref(ATK_TYPE_OBJECT));
    g_type_default_interface_unref(g_type_default_interface_ref(ATK_TYPE_TEXT));
    for (const char* signal : {"state-change", "children-changed", "announcement", "property-change"}) {
      const guint id = g_signal_lookup(signal, ATK_TYPE_OBJECT);
      hooks.emplace_back(id, g_signal_add_emission_hook(id, 0, record, &heard, nullptr));
    }
    for (const char* signal : {"text-insert", "text-remove", "text-caret-moved", "text-selection-changed"}) {
      const guint id = g_signal_lookup(signal, ATK_TYPE_TEXT);
      hooks.emplace_back(id, g_signal_add_emission_hook(id, 0, record, &heard, nullptr));
    }
  }
  ~AtkTreeTest() override {
    for (const auto& [id, hook] : hooks) g_signal_remove_emission_hook(id, hook);
  }

  AtkObject* child(std::string_view name, AtkRole role) {
    AtkObject* window = tree.window();
    for (gint i = 0; i < atk_object_get_n_accessible_children(window); ++i) {
      AtkObject* c = atk_object_ref_accessible_child(window, i);
      g_object_unref(c);  // the tree keeps it
      if (atk_object_get_role(c) == role && name == atk_object_get_name(c)) return c;
    }
    return nullptr;
  }

  bool heard_entry(std::string_view entry) const {
    return std::find(heard.begin(), heard.end(), entry) != heard.end();
  }

  static bool in_state(AtkObject* object, AtkStateType state) {
    AtkStateSet* set = atk_object_ref_state_set(object);
    const bool in = atk_state_set_contains_state(set, state);
    g_object_unref(set);
    return in;
  }

  std::vector<AccessRequest> asked;
  AtkTree tree{[this](AccessRequest request) { asked.push_back(std::move(request)); }};
  std::vector<std::string> heard;
  std::vector<std::pair<guint, gulong>> hooks;
};

std::vector<AccessNode> sign_in_form() {
  AccessNode login = node(Role::text_field, "Логин", 1);
  login.value = "reader";
  login.focused = true;
  AccessNode password = node(Role::text_field, "Пароль", 2);
  password.protected_text = true;
  return {node(Role::graphic, ""),
          node(Role::heading, "Вход в Quenlari"),
          node(Role::text, "Логин"),
          login,
          password,
          node(Role::button, "Войти", 3)};
}

TEST_F(AtkTreeTest, TheApplicationItsWindowAndOneObjectPerNode) {
  tree.apply(snapshot(sign_in_form()));
  AtkObject* root = tree.root();
  EXPECT_EQ(atk_object_get_role(root), ATK_ROLE_APPLICATION);
  EXPECT_STREQ(atk_object_get_name(root), "Quenlari");
  ASSERT_EQ(atk_object_get_n_accessible_children(root), 1);
  EXPECT_EQ(atk_object_get_role(tree.window()), ATK_ROLE_FRAME);
  EXPECT_STREQ(atk_object_get_name(tree.window()), "Quenlari");
  EXPECT_EQ(atk_object_get_n_accessible_children(tree.window()), 5);  // the decoration is left out

  ASSERT_NE(child("Вход в Quenlari", ATK_ROLE_HEADING), nullptr);
  AtkObject* label = child("Логин", ATK_ROLE_LABEL);
  AtkObject* login = child("Логин", ATK_ROLE_ENTRY);
  AtkObject* password = child("Пароль", ATK_ROLE_PASSWORD_TEXT);
  AtkObject* button = child("Войти", ATK_ROLE_PUSH_BUTTON);
  ASSERT_TRUE(label && login && password && button);
  EXPECT_EQ(atk_object_get_parent(button), tree.window());
  EXPECT_EQ(atk_object_get_index_in_parent(button), 4);

  gchar* text = atk_text_get_text(ATK_TEXT(login), 0, -1);
  EXPECT_STREQ(text, "reader");
  g_free(text);
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(password)), 0);  // never the password
  EXPECT_TRUE(ATK_IS_EDITABLE_TEXT(login) && ATK_IS_TEXT(label) && ATK_IS_ACTION(button));
  EXPECT_FALSE(ATK_IS_ACTION(label) || ATK_IS_EDITABLE_TEXT(label));
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(button), 0), "press");
  EXPECT_TRUE(in_state(login, ATK_STATE_FOCUSED) && in_state(login, ATK_STATE_EDITABLE));
  EXPECT_TRUE(in_state(button, ATK_STATE_FOCUSABLE) && in_state(button, ATK_STATE_SHOWING));
}

// The object a field's relation of this type points to; nullptr when it has none.
AtkObject* related(AtkObject* object, AtkRelationType type) {
  AtkRelationSet* set = atk_object_ref_relation_set(object);
  AtkRelation* relation = atk_relation_set_get_relation_by_type(set, type);
  AtkObject* target = nullptr;
  if (relation != nullptr) {
    GPtrArray* targets = atk_relation_get_target(relation);
    if (targets->len == 1) target = ATK_OBJECT(g_ptr_array_index(targets, 0));
  }
  g_object_unref(set);
  return target;
}

TEST_F(AtkTreeTest, AFieldIsLabelledByTheCaptionDrawnRightBeforeItWithItsName) {
  std::vector<AccessNode> form = sign_in_form();
  form.insert(form.begin() + 4, node(Role::text, "Введите пароль"));  // a hint, not the field's name
  form.push_back(node(Role::text, "Код"));
  form.push_back(node(Role::text_field, "Код восстановления", 4));
  tree.apply(snapshot(form));
  AtkObject* caption = child("Логин", ATK_ROLE_LABEL);
  AtkObject* login = child("Логин", ATK_ROLE_ENTRY);
  ASSERT_TRUE(caption && login);
  EXPECT_EQ(related(login, ATK_RELATION_LABELLED_BY), caption);
  EXPECT_EQ(related(caption, ATK_RELATION_LABEL_FOR), login);
  EXPECT_EQ(related(child("Пароль", ATK_ROLE_PASSWORD_TEXT), ATK_RELATION_LABELLED_BY), nullptr);
  EXPECT_EQ(related(child("Введите пароль", ATK_ROLE_LABEL), ATK_RELATION_LABEL_FOR), nullptr);
  EXPECT_EQ(related(child("Код восстановления", ATK_ROLE_ENTRY), ATK_RELATION_LABELLED_BY), nullptr);
  EXPECT_EQ(related(child("Войти", ATK_ROLE_PUSH_BUTTON), ATK_RELATION_LABELLED_BY), nullptr);
}

TEST_F(AtkTreeTest, ARowOfRadioButtonsIsOneGroupListedLastFirst) {
  std::vector<AccessNode> nodes = {node(Role::text_field, "Поиск программ", 1)};
  for (const char* label : {"Все", "По подписке", "Установленные"}) {
    AccessNode chip = node(Role::button, label, static_cast<WidgetId>(nodes.size() + 1));
    chip.selected = nodes.size() == 1;
    chip.selection = SelectionKind::radio;
    nodes.push_back(chip);
  }
  nodes.push_back(node(Role::button, "Установить", 9));
  tree.apply(snapshot(nodes));
  AtkObject* all = child("Все", ATK_ROLE_RADIO_BUTTON);
  AtkObject* subscribed = child("По подписке", ATK_ROLE_RADIO_BUTTON);
  AtkObject* installed = child("Установленные", ATK_ROLE_RADIO_BUTTON);
  ASSERT_TRUE(all && subscribed && installed);
  for (AtkObject* member : {all, subscribed, installed}) {
    AtkRelationSet* set = atk_object_ref_relation_set(member);
    AtkRelation* group = atk_relation_set_get_relation_by_type(set, ATK_RELATION_MEMBER_OF);
    ASSERT_NE(group, nullptr);
    GPtrArray* targets = atk_relation_get_target(group);
    ASSERT_EQ(targets->len, 3u);
    EXPECT_EQ(g_ptr_array_index(targets, 0), installed);
    EXPECT_EQ(g_ptr_array_index(targets, 2), all);
    g_object_unref(set);
  }
  EXPECT_EQ(related(child("Установить", ATK_ROLE_PUSH_BUTTON), ATK_RELATION_MEMBER_OF), nullptr);
}

TEST_F(AtkTreeTest, TheNextFrameKeepsObjectsAndReportsWhatChanged) {
  AccessNode chip = node(Role::button, "Установленные", 5);
  chip.selected = false;
  tree.apply(snapshot({node(Role::button, "Войти", 3), chip}));
  AtkObject* sign_in = child("Войти", ATK_ROLE_PUSH_BUTTON);
  AtkObject* chip_object = child("Установленные", ATK_ROLE_PUSH_BUTTON);
  g_object_ref(sign_in);
  heard.clear();

  chip.selected = true;
  AccessNode notice = node(Role::text, "Программа установлена. Нажмите «Открыть».");
  notice.live = LiveRegion::polite;
  tree.apply(snapshot({chip, node(Role::button, "Выйти", 4), notice}));

  EXPECT_EQ(child("Установленные", ATK_ROLE_PUSH_BUTTON), chip_object);
  EXPECT_TRUE(in_state(sign_in, ATK_STATE_DEFUNCT));
  g_object_unref(sign_in);
  EXPECT_TRUE(heard_entry("children-changed:remove Quenlari"));
  EXPECT_TRUE(heard_entry("children-changed:add Quenlari"));
  EXPECT_TRUE(heard_entry("state-change:selected Установленные selected+"));
  EXPECT_TRUE(heard_entry(
      "announcement Программа установлена. Нажмите «Открыть». «Программа установлена. Нажмите «Открыть».»"));
  // Shown as it appears: the way screen readers of the day hear a notification.
  EXPECT_TRUE(heard_entry("state-change:showing Программа установлена. Нажмите «Открыть». showing+"));
  EXPECT_NE(child(notice.label, ATK_ROLE_NOTIFICATION), nullptr);

  heard.clear();
  tree.apply(snapshot({chip, node(Role::button, "Выйти", 4), notice}));
  EXPECT_TRUE(heard.empty()) << heard.front();  // nothing changed, nothing said
}

TEST_F(AtkTreeTest, SectionsArePageTabsOfOneListAndChipsRadioButtons) {
  AccessNode list = node(Role::tab_list, "РАБОЧЕЕ ПРОСТРАНСТВО", 0, {0, 0, 200, 200});
  AccessNode library = node(Role::button, "Библиотека", 1);
  library.selected = true;
  library.selection = SelectionKind::page_tab;
  library.parent = 0;
  AccessNode chip = node(Role::button, "Все", 2);
  chip.selected = true;
  chip.selection = SelectionKind::radio;
  AccessNode drop_down = node(Role::combo_box, "Выбрать готовый набор", 3);
  tree.apply(snapshot({list, library, chip, drop_down}));

  AtkObject* tabs = child("РАБОЧЕЕ ПРОСТРАНСТВО", ATK_ROLE_PAGE_TAB_LIST);
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(atk_object_get_n_accessible_children(tabs), 1);
  AtkObject* tab = atk_object_ref_accessible_child(tabs, 0);
  EXPECT_EQ(atk_object_get_role(tab), ATK_ROLE_PAGE_TAB);
  EXPECT_TRUE(in_state(tab, ATK_STATE_SELECTED));
  g_object_unref(tab);
  AtkObject* radio = child("Все", ATK_ROLE_RADIO_BUTTON);
  ASSERT_NE(radio, nullptr);
  EXPECT_TRUE(in_state(radio, ATK_STATE_CHECKED));
  EXPECT_FALSE(in_state(radio, ATK_STATE_SELECTED) || in_state(radio, ATK_STATE_PRESSED));
  AtkObject* combo = child("Выбрать готовый набор", ATK_ROLE_COMBO_BOX);
  EXPECT_TRUE(in_state(combo, ATK_STATE_EXPANDABLE));
  EXPECT_FALSE(in_state(combo, ATK_STATE_EXPANDED));
}

TEST_F(AtkTreeTest, FocusMovesFromFieldToField) {
  std::vector<AccessNode> form = sign_in_form();
  tree.apply(snapshot(form));
  heard.clear();
  form[3].focused = false;
  form[4].focused = true;
  tree.apply(snapshot(form));
  EXPECT_TRUE(heard_entry("state-change:focused Логин focused-"));
  EXPECT_TRUE(heard_entry("state-change:focused Пароль focused+"));
}

TEST_F(AtkTreeTest, TypingIsHeardAsTheEditItIsAndTheCaretFollows) {
  std::vector<AccessNode> form = sign_in_form();
  form[3].value = "slep";
  form[3].caret = 4;
  tree.apply(snapshot(form));
  AtkText* login = ATK_TEXT(child("Логин", ATK_ROLE_ENTRY));
  EXPECT_EQ(atk_text_get_caret_offset(login), 4);
  heard.clear();

  form[3].value = "slepov";
  form[3].caret = 6;
  tree.apply(snapshot(form));
  form[3].value = "sleov";  // a Backspace after the cursor was moved back
  form[3].caret = 3;
  tree.apply(snapshot(form));
  EXPECT_EQ(heard, (std::vector<std::string>{"text-insert Логин 4+2 «ov»", "text-caret-moved Логин 6",
                                             "text-remove Логин 3+1 «p»", "text-caret-moved Логин 3"}));
  EXPECT_EQ(atk_text_get_caret_offset(login), 3);
  // One run of attributes over the whole text: a screen reader reads a field by its runs.
  gint run_start = -1;
  gint run_end = -1;
  atk_attribute_set_free(atk_text_get_run_attributes(login, 2, &run_start, &run_end));
  EXPECT_EQ((std::pair{run_start, run_end}), (std::pair{0, 5}));

  // The older text call, by word and by character (the one screen readers of the day use).
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  form[3].value = "два слова";
  tree.apply(snapshot(form));
  gint start = 0;
  gint end = 0;
  gchar* word = atk_text_get_text_at_offset(login, 5, ATK_TEXT_BOUNDARY_WORD_START, &start, &end);
  EXPECT_STREQ(word, "слова");
  EXPECT_EQ((std::pair{start, end}), (std::pair{4, 9}));
  g_free(word);
  gchar* character = atk_text_get_text_at_offset(login, 1, ATK_TEXT_BOUNDARY_CHAR, &start, &end);
  EXPECT_STREQ(character, "в");
  g_free(character);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The key-event listeners a screen reader's bridge adds through ATK hear every key and may take it.
gint take_insert(AtkKeyEventStruct* event, gpointer data) {
  auto* seen = static_cast<std::vector<std::string>*>(data);
  seen->push_back(std::to_string(event->type) + " " + std::to_string(event->keyval) + " " +
                  std::to_string(event->keycode) + " " + std::to_string(event->state) + " «" +
                  std::string(event->string, static_cast<std::size_t>(event->length)) + "»");
  return event->keyval == 0xFF63 ? TRUE : FALSE;  // Insert: the screen reader's own key
}

TEST_F(AtkTreeTest, KeysGoToTheKeyEventListenersWhichMayTakeThem) {
  tree.install_as_root();
  std::vector<std::string> seen;
  const guint id = atk_add_key_event_listener(take_insert, &seen);
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(offer_key_to_listeners({true, 'a', 38, 1, "a", 100}));
  EXPECT_TRUE(offer_key_to_listeners({false, 0xFF63, 118, 0, "", 200}));
  EXPECT_EQ(seen, (std::vector<std::string>{"0 97 38 1 «a»", "1 65379 118 0 «»"}));
  atk_remove_key_event_listener(id);
  EXPECT_FALSE(offer_key_to_listeners({true, 0xFF63, 118, 0, "", 300}));
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(AtkTreeTest, ActionsFocusAndEditsAreAskedOfTheUiThread) {
  tree.apply(snapshot(sign_in_form()));
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(child("Войти", ATK_ROLE_PUSH_BUTTON)), 0));
  AtkObject* login = child("Логин", ATK_ROLE_ENTRY);
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(login), 0));
  atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(login), "reader.user");
  gint position = 2;
  atk_editable_text_insert_text(ATK_EDITABLE_TEXT(login), "ёж", -1, &position);
  EXPECT_EQ(position, 4);
  atk_editable_text_delete_text(ATK_EDITABLE_TEXT(login), 1, 3);

  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(asked[0].kind, AccessRequest::Kind::activate);
  EXPECT_EQ(asked[0].widget, 3u);
  EXPECT_EQ(asked[1].kind, AccessRequest::Kind::focus);
  EXPECT_EQ(asked[1].widget, 1u);
  EXPECT_EQ(asked[2].kind, AccessRequest::Kind::replace_text);
  EXPECT_EQ(asked[2].text, "reader.user");
  EXPECT_EQ(asked[2].end, -1);
  EXPECT_EQ(asked[3].start, 2);
  EXPECT_EQ(asked[3].end, 2);
  EXPECT_EQ(asked[3].text, "ёж");
  EXPECT_EQ(asked[4].start, 1);
  EXPECT_EQ(asked[4].end, 3);
  EXPECT_TRUE(asked[4].text.empty());
}

TEST_F(AtkTreeTest, TheSelectionOfAFieldIsReadAndSetThroughTheTextInterface) {
  std::vector<AccessNode> form = sign_in_form();
  form[3].caret = 6;
  form[3].selection_start = 0;
  form[3].selection_end = 6;  // Tab selects what the field holds
  tree.apply(snapshot(form));
  AtkText* login = ATK_TEXT(child("Логин", ATK_ROLE_ENTRY));
  ASSERT_EQ(atk_text_get_n_selections(login), 1);
  gint start = -1;
  gint end = -1;
  gchar* selected = atk_text_get_selection(login, 0, &start, &end);
  EXPECT_STREQ(selected, "reader");
  EXPECT_EQ((std::pair{start, end}), (std::pair{0, 6}));
  g_free(selected);
  heard.clear();

  form[3].caret = 2;
  form[3].selection_start = 2;  // Shift+Home from the end, then Shift+Right twice
  tree.apply(snapshot(form));
  EXPECT_EQ(heard, (std::vector<std::string>{"text-caret-moved Логин 2", "text-selection-changed Логин"}));
  heard.clear();
  form[3].value = "re";  // BackSpace: the selection is deleted
  form[3].selection_start = form[3].selection_end = 2;
  tree.apply(snapshot(form));
  EXPECT_EQ(heard, (std::vector<std::string>{"text-remove Логин 2+4 «ader»", "text-selection-changed Логин"}));
  EXPECT_EQ(atk_text_get_n_selections(login), 0);

  EXPECT_TRUE(atk_text_set_selection(login, 0, 2, 0));
  EXPECT_TRUE(atk_text_set_caret_offset(login, 1));
  EXPECT_FALSE(atk_text_set_selection(ATK_TEXT(child("Вход в Quenlari", ATK_ROLE_HEADING)), 0, 0, 2));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, AccessRequest::Kind::select);
  EXPECT_EQ((std::pair{asked[0].start, asked[0].end}), (std::pair{0, 2}));
  EXPECT_EQ((std::pair{asked[1].start, asked[1].end}), (std::pair{1, 1}));
}

TEST_F(AtkTreeTest, AFieldThatMovesToANewContainerSaysSoAndIsNotRemoved) {
  AccessNode form = node(Role::tab_list, "Вход в Quenlari");
  AccessNode login = node(Role::text_field, "Логин", 1);
  login.parent = 0;
  tree.apply(snapshot({form, login}));
  heard.clear();
  form.label = "Создать аккаунт";  // another container, the same field
  tree.apply(snapshot({form, login}));
  AtkObject* dialog = child("Создать аккаунт", ATK_ROLE_PAGE_TAB_LIST);
  ASSERT_NE(dialog, nullptr);
  AtkObject* field = atk_object_ref_accessible_child(dialog, 0);
  EXPECT_EQ(atk_object_get_parent(field), dialog);
  EXPECT_EQ(atk_object_get_index_in_parent(field), 0);
  g_object_unref(field);
  EXPECT_TRUE(heard_entry("property-change:accessible-parent Логин"));
  EXPECT_FALSE(heard_entry("children-changed:remove Вход в Quenlari")) << "the field is not taken from the old form";
}

TEST_F(AtkTreeTest, AProgressBarStaysOneObjectWhoseValueChanges) {
  AccessNode bar = node(Role::progress_bar, "Загрузка  0.0 из 5.0 МБ");
  bar.value = "0 %";
  tree.apply(snapshot({bar}));
  AtkObject* object = child(bar.label, ATK_ROLE_PROGRESS_BAR);
  heard.clear();
  bar.label = "Загрузка  0.1 из 5.0 МБ";  // the text changes, the value not yet
  tree.apply(snapshot({bar}));
  bar.label = "Загрузка  1.0 из 5.0 МБ";
  bar.value = "20 %";
  tree.apply(snapshot({bar}));
  EXPECT_EQ(child(bar.label, ATK_ROLE_PROGRESS_BAR), object);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "property-change:accessible-value " + bar.label), 1)
      << heard.size();
  EXPECT_FALSE(std::ranges::any_of(heard, [](const std::string& e) { return e.starts_with("children-changed"); }));
}

TEST_F(AtkTreeTest, ExtentsOnTheScreenAndInTheWindowAndTheProgressValue) {
  AccessNode bar = node(Role::progress_bar, "Загрузка  1.0 из 5.0 МБ");
  bar.value = "20 %";
  tree.apply(snapshot({node(Role::button, "Войти", 3, {10, 20, 30, 40}), bar}, {{100, 50}, 2.0f}));
  AtkComponent* button = ATK_COMPONENT(child("Войти", ATK_ROLE_PUSH_BUTTON));
  gint x = 0, y = 0, w = 0, h = 0;
  atk_component_get_extents(button, &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{120, 90, 60, 80}));
  atk_component_get_extents(button, &x, &y, &w, &h, ATK_XY_WINDOW);
  EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{20, 40, 60, 80}));

  gdouble value = 0.0;
  gchar* text = nullptr;
  atk_value_get_value_and_text(ATK_VALUE(child(bar.label, ATK_ROLE_PROGRESS_BAR)), &value, &text);
  EXPECT_EQ(value, 20.0);
  EXPECT_STREQ(text, "Загрузка  1.0 из 5.0 МБ");
  g_free(text);
}

}  // namespace
}  // namespace quenlari
