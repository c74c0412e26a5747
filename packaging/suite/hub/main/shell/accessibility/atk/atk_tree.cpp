// The long-lived ATK objects behind the frames' accessibility trees: one GObject type per set
// of interfaces (component; action; text; action, text and editable text; value; window), the
// matching of a new frame's nodes to the objects of the last one, and the events that follow.
#include "main/shell/accessibility/atk/atk_tree.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "main/shell/accessibility/access_tree_sync.hpp"

namespace quenlari {

namespace {

// --- the accessible object ---------------------------------------------------------------------------

// What one accessible object shows: its node in the last applied snapshot.
struct NodeData {
  AccessNode node;
  StateSet states = 0;
  AtkObject* parent = nullptr;
  std::vector<AtkObject*> children;
  bool defunct = false;
  const char* fixed_name = nullptr;  // the application and its window
};

struct QuenlariAccessible {
  AtkObject parent_instance;
  NodeData* data;
};

struct QuenlariAccessibleClass {
  AtkObjectClass parent_class;
};

// The tree in use (one at a time) and its window.
AtkTree* the_tree = nullptr;

NodeData& data_of(gpointer object) { return *reinterpret_cast<QuenlariAccessible*>(object)->data; }

GType accessible_type();

const gchar* get_name(AtkObject* object) {
  NodeData& data = data_of(object);
  if (data.fixed_name != nullptr) return data.fixed_name;
  // Scroll areas are named by an identity of the screens, not by a text a person reads.
  if (data.node.role == Role::scroll_area) return "";
  return data.node.label.c_str();
}

const gchar* get_description(AtkObject* object) { return data_of(object).node.description.c_str(); }

AtkObject* get_parent(AtkObject* object) { return data_of(object).parent; }

gint get_n_children(AtkObject* object) { return static_cast<gint>(data_of(object).children.size()); }

AtkObject* ref_child(AtkObject* object, gint index) {
  const NodeData& data = data_of(object);
  if (index < 0 || static_cast<std::size_t>(index) >= data.children.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(data.children[static_cast<std::size_t>(index)]));
}

gint get_index_in_parent(AtkObject* object) {
  const NodeData& data = data_of(object);
  if (data.parent == nullptr) return -1;
  const std::vector<AtkObject*>& siblings = data_of(data.parent).children;
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i] == object) return static_cast<gint>(i);
  }
  return -1;
}

constexpr std::pair<AccessState, AtkStateType> state_table[] = {
    {AccessState::enabled, ATK_STATE_ENABLED},
    {AccessState::sensitive, ATK_STATE_SENSITIVE},
    {AccessState::visible, ATK_STATE_VISIBLE},
    {AccessState::showing, ATK_STATE_SHOWING},
    {AccessState::focusable, ATK_STATE_FOCUSABLE},
    {AccessState::focused, ATK_STATE_FOCUSED},
    {AccessState::selectable, ATK_STATE_SELECTABLE},
    {AccessState::selected, ATK_STATE_SELECTED},
    {AccessState::checkable, ATK_STATE_CHECKABLE},
    {AccessState::checked, ATK_STATE_CHECKED},
    {AccessState::editable, ATK_STATE_EDITABLE},
    {AccessState::single_line, ATK_STATE_SINGLE_LINE},
    {AccessState::busy, ATK_STATE_BUSY},
    {AccessState::expandable, ATK_STATE_EXPANDABLE},
    {AccessState::expanded, ATK_STATE_EXPANDED},
};

AtkStateSet* ref_state_set(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  const NodeData& data = data_of(object);
  if (data.defunct) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  // The window keeps its activation in the focused bit and reports it as ACTIVE.
  const bool is_window = the_tree != nullptr && object == the_tree->window();
  for (const auto& [state, atk_state] : state_table) {
    if (!has(data.states, state)) continue;
    atk_state_set_add_state(set, is_window && state == AccessState::focused ? ATK_STATE_ACTIVE : atk_state);
  }
  // A checked toggle button reads as pressed too, as GTK's do.
  if (data.node.role == Role::button && data.node.checked && has(data.states, AccessState::checked)) {
    atk_state_set_add_state(set, ATK_STATE_PRESSED);
  }
  return set;
}

// Relations, as GTK gives them. A field and the caption drawn right before it with the field's own
// name are tied as GTK ties an entry to its label: the screen reader names a field by its label in some readings
// ("where am I" on a password field says the label, never the name).
bool captions(const NodeData& caption, const NodeData& field) {
  return caption.node.role == Role::text && field.node.role == Role::text_field && !field.node.label.empty() &&
         caption.node.label == field.node.label;
}

AtkRelationSet* ref_relation_set(AtkObject* object) {
  AtkRelationSet* set = atk_relation_set_new();
  const NodeData& data = data_of(object);
  if (data.defunct || data.parent == nullptr) return set;
  const std::vector<AtkObject*>& siblings = data_of(data.parent).children;
  const auto at = std::find(siblings.begin(), siblings.end(), object);
  if (at == siblings.end()) return set;
  if (at != siblings.begin() && captions(data_of(*(at - 1)), data)) {
    atk_relation_set_add_relation_by_type(set, ATK_RELATION_LABELLED_BY, *(at - 1));
  }
  if (at + 1 != siblings.end() && captions(data, data_of(*(at + 1)))) {
    atk_relation_set_add_relation_by_type(set, ATK_RELATION_LABEL_FOR, *(at + 1));
  }
  // A row of radio buttons (the filter chips) is one group, as GTK groups its radio buttons: the
  // screen reader says "2 of 3". Members are listed last first, the order GTK gives and the
  // screen reader counts back from.
  if (data.node.selection == SelectionKind::radio) {
    const auto radio = [](AtkObject* sibling) { return data_of(sibling).node.selection == SelectionKind::radio; };
    auto first = at;
    while (first != siblings.begin() && radio(*(first - 1))) --first;
    auto last = at;
    while (last + 1 != siblings.end() && radio(*(last + 1))) ++last;
    for (auto member = last + 1; member != first;) {
      --member;
      atk_relation_set_add_relation_by_type(set, ATK_RELATION_MEMBER_OF, *member);
    }
  }
  return set;
}

AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const char* value) {
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup(name);
  attribute->value = g_strdup(value);
  return g_slist_prepend(set, attribute);
}

AtkAttributeSet* get_attributes(AtkObject* object) {
  const AccessNode& node = data_of(object).node;
  AtkAttributeSet* set = nullptr;
  if (node.live != LiveRegion::off) {
    const char* politeness = node.live == LiveRegion::assertive ? "assertive" : "polite";
    set = add_attribute(set, "live", politeness);
    set = add_attribute(set, "container-live", politeness);
    set = add_attribute(set, "atomic", "true");
    set = add_attribute(set, "container-atomic", "true");
  }
  if (node.role == Role::heading) set = add_attribute(set, "level", std::to_string(node.level).c_str());
  return set;
}

void finalize(GObject* object);

// --- interfaces -----------------------------------------------------------------------------------------

void ask(AtkObject* object, AccessRequest::Kind kind, int start = 0, int end = -1, std::string text = {}) {
  const NodeData& data = data_of(object);
  if (data.defunct || data.node.widget == 0 || the_tree == nullptr) return;
  the_tree->ask({kind, data.node.widget, start, end, std::move(text)});
}

// AtkComponent
void get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  const AccessSnapshot* snapshot = the_tree != nullptr ? the_tree->current() : nullptr;
  const NodeData& data = data_of(component);
  if (snapshot == nullptr || data.defunct || data.parent == nullptr) return;
  const bool is_window = ATK_OBJECT(component) == the_tree->window();
  const Rect points = is_window ? snapshot->window : data.node.rect;
  Rect box = on_screen(*snapshot, points, coords == ATK_XY_SCREEN || is_window);
  if (coords == ATK_XY_PARENT && !is_window && data.parent != the_tree->window()) {
    const Rect parent = on_screen(*snapshot, data_of(data.parent).node.rect, false);
    box = box.moved(-parent.x, -parent.y);
  }
  *x = static_cast<gint>(box.x);
  *y = static_cast<gint>(box.y);
  *width = static_cast<gint>(box.width);
  *height = static_cast<gint>(box.height);
}

gboolean grab_focus(AtkComponent* component) {
  if (!has(data_of(component).states, AccessState::focusable)) return FALSE;
  ask(ATK_OBJECT(component), AccessRequest::Kind::focus);
  return TRUE;
}

AtkLayer get_layer(AtkComponent* component) {
  return the_tree != nullptr && ATK_OBJECT(component) == the_tree->window() ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void component_init(AtkComponentIface* iface) {
  iface->get_extents = get_extents;
  iface->grab_focus = grab_focus;
  iface->get_layer = get_layer;
}

// AtkAction
gint get_n_actions(AtkAction* action) { return action_of(data_of(action).node) ? 1 : 0; }

const gchar* action_name(AtkAction* action, gint index) {
  const auto name = action_of(data_of(action).node);
  return index == 0 && name ? name->data() : nullptr;  // static texts
}

gboolean do_action(AtkAction* action, gint index) {
  const NodeData& data = data_of(action);
  if (index != 0 || !action_of(data.node) || data.node.disabled) return FALSE;
  // A field's action puts the cursor in it, as Tab would.
  ask(ATK_OBJECT(action),
      data.node.role == Role::text_field ? AccessRequest::Kind::focus : AccessRequest::Kind::activate);
  return TRUE;
}

void action_init(AtkActionIface* iface) {
  iface->get_n_actions = get_n_actions;
  iface->get_name = action_name;
  iface->do_action = do_action;
}

// AtkText
std::string_view text_of_object(gpointer object) { return text_of(data_of(object).node); }

gchar* get_text(AtkText* text, gint start, gint end) {
  const std::string_view all = text_of_object(text);
  const std::size_t from = byte_offset(all, static_cast<std::size_t>(std::max(start, 0)));
  const std::size_t to = end < 0 ? all.size() : byte_offset(all, static_cast<std::size_t>(end));
  if (to <= from) return g_strdup("");
  return g_strndup(all.data() + from, to - from);
}

gint get_character_count(AtkText* text) { return static_cast<gint>(character_count(text_of_object(text))); }

gunichar get_character_at_offset(AtkText* text, gint offset) {
  const std::string_view all = text_of_object(text);
  const std::size_t at = byte_offset(all, static_cast<std::size_t>(std::max(offset, 0)));
  return at < all.size() ? g_utf8_get_char_validated(all.data() + at, static_cast<gssize>(all.size() - at)) : 0;
}

gint get_caret_offset(AtkText* text) {
  const AccessNode& node = data_of(text).node;
  if (node.role != Role::text_field) return -1;
  // A field not being edited keeps its cursor at the end, where it comes back.
  const gint count = get_character_count(text);
  return node.caret >= 0 ? std::min<gint>(node.caret, count) : count;
}

gchar* text_in(AtkText* text, gint offset, TextUnit unit, gint* start, gint* end) {
  const CharacterRange range =
      text_range_at(text_of_object(text), static_cast<std::size_t>(std::max(offset, 0)), unit);
  *start = static_cast<gint>(range.first);
  *end = static_cast<gint>(range.last);
  return get_text(text, *start, *end);
}

// Texts here are single lines: a sentence, a line and a paragraph are the whole text.
gchar* get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  const TextUnit unit = granularity == ATK_TEXT_GRANULARITY_CHAR   ? TextUnit::character
                        : granularity == ATK_TEXT_GRANULARITY_WORD ? TextUnit::word_start
                                                                   : TextUnit::line;
  return text_in(text, offset, unit, start, end);
}

// The older call, which screen readers of the day still use.
gchar* get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
      return text_in(text, offset, TextUnit::character, start, end);
    case ATK_TEXT_BOUNDARY_WORD_START:
      return text_in(text, offset, TextUnit::word_start, start, end);
    case ATK_TEXT_BOUNDARY_WORD_END:
      return text_in(text, offset, TextUnit::word_end, start, end);
    default:
      return text_in(text, offset, TextUnit::line, start, end);
  }
}

// The texts carry no attributes of their own: one run over the whole text. (Without the run's
// extent a screen reader splitting the text by language finds nothing to read: a field reached
// by Tab would be read by its name alone.)
AtkAttributeSet* get_run_attributes(AtkText* text, gint, gint* start, gint* end) {
  *start = 0;
  *end = get_character_count(text);
  return nullptr;
}

// One selection at most: a field's, while it is being edited.
gint get_n_selections(AtkText* text) { return selection_of(data_of(text).node) ? 1 : 0; }

gchar* get_selection(AtkText* text, gint index, gint* start, gint* end) {
  *start = *end = 0;
  const std::optional<CharacterRange> selection = selection_of(data_of(text).node);
  if (index != 0 || !selection) return nullptr;
  *start = static_cast<gint>(selection->first);
  *end = static_cast<gint>(selection->last);
  return get_text(text, *start, *end);
}

gboolean set_selection(AtkText* text, gint index, gint start, gint end) {
  const AccessNode& node = data_of(text).node;
  if (index != 0 || node.role != Role::text_field || node.disabled) return FALSE;
  ask(ATK_OBJECT(text), AccessRequest::Kind::select, std::min(start, end), std::max(start, end));
  return TRUE;
}

gboolean add_selection(AtkText* text, gint start, gint end) { return set_selection(text, 0, start, end); }

gboolean remove_selection(AtkText* text, gint index) {
  const gint caret = get_caret_offset(text);
  return set_selection(text, index, caret, caret);
}

gboolean set_caret_offset(AtkText* text, gint offset) { return set_selection(text, 0, offset, offset); }

void text_init(AtkTextIface* iface) {
  iface->get_text = get_text;
  iface->get_character_count = get_character_count;
  iface->get_character_at_offset = get_character_at_offset;
  iface->get_caret_offset = get_caret_offset;
  iface->get_string_at_offset = get_string_at_offset;
  iface->get_text_at_offset = get_text_at_offset;
  iface->get_run_attributes = get_run_attributes;
  iface->get_n_selections = get_n_selections;
  iface->get_selection = get_selection;
  iface->add_selection = add_selection;
  iface->remove_selection = remove_selection;
  iface->set_selection = set_selection;
  iface->set_caret_offset = set_caret_offset;
}

// AtkEditableText
void set_text_contents(AtkEditableText* text, const gchar* contents) {
  ask(ATK_OBJECT(text), AccessRequest::Kind::replace_text, 0, -1, contents != nullptr ? contents : "");
}

void insert_text(AtkEditableText* text, const gchar* contents, gint length, gint* position) {
  if (contents == nullptr || position == nullptr) return;
  const std::string inserted =
      length < 0 ? std::string(contents) : std::string(contents, static_cast<std::size_t>(length));
  ask(ATK_OBJECT(text), AccessRequest::Kind::replace_text, *position, *position, inserted);
  *position += static_cast<gint>(character_count(inserted));
}

void delete_text(AtkEditableText* text, gint start, gint end) {
  ask(ATK_OBJECT(text), AccessRequest::Kind::replace_text, start, end);
}

void editable_text_init(AtkEditableTextIface* iface) {
  iface->set_text_contents = set_text_contents;
  iface->insert_text = insert_text;
  iface->delete_text = delete_text;
}

// AtkValue
void get_current_value(AtkValue* value, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, percent_of(data_of(value).node));
}
void get_minimum_value(AtkValue*, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, 0.0);
}
void get_maximum_value(AtkValue*, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, 100.0);
}
void get_value_and_text(AtkValue* value, gdouble* current, gchar** text) {
  *current = percent_of(data_of(value).node);
  if (text != nullptr) *text = g_strdup(data_of(value).node.label.c_str());
}
AtkRange* get_range(AtkValue*) { return atk_range_new(0.0, 100.0, nullptr); }

void value_init(AtkValueIface* iface) {
  iface->get_current_value = get_current_value;
  iface->get_minimum_value = get_minimum_value;
  iface->get_maximum_value = get_maximum_value;
  iface->get_value_and_text = get_value_and_text;
  iface->get_range = get_range;
}

void window_init(AtkWindowIface*) {}

// --- the types: one per set of interfaces -------------------------------------------------------------

enum class Kind { plain, window, control, label, field, gauge };

// AtkObject's class: where finalize goes on (every type here derives from the one base).
gpointer atk_object_class = nullptr;

void class_init(gpointer klass, gpointer) {
  atk_object_class = g_type_class_peek_parent(klass);
  auto* object_class = ATK_OBJECT_CLASS(klass);
  object_class->get_name = get_name;
  object_class->get_description = get_description;
  object_class->get_parent = get_parent;
  object_class->get_n_children = get_n_children;
  object_class->ref_child = ref_child;
  object_class->get_index_in_parent = get_index_in_parent;
  object_class->ref_state_set = ref_state_set;
  object_class->get_attributes = get_attributes;
  object_class->ref_relation_set = ref_relation_set;
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

void instance_init(GTypeInstance* instance, gpointer) {
  reinterpret_cast<QuenlariAccessible*>(instance)->data = new NodeData;
}

void finalize(GObject* object) {
  delete reinterpret_cast<QuenlariAccessible*>(object)->data;
  G_OBJECT_CLASS(atk_object_class)->finalize(object);
}

// One interface and the function that fills its table.
struct Interface {
  GType type;
  GInterfaceInitFunc init;
};

template <class Iface>
Interface interface(GType type, void (*init)(Iface*)) {
  return {type, reinterpret_cast<GInterfaceInitFunc>(reinterpret_cast<void (*)()>(init))};
}

GType register_type(GType parent, const char* name, GClassInitFunc class_init_func,
                    GInstanceInitFunc instance_init_func, std::initializer_list<Interface> interfaces) {
  const GType type = g_type_register_static_simple(parent, name, sizeof(QuenlariAccessibleClass), class_init_func,
                                                   sizeof(QuenlariAccessible), instance_init_func, GTypeFlags{});
  for (const Interface& added : interfaces) {
    const GInterfaceInfo info{added.init, nullptr, nullptr};
    g_type_add_interface_static(type, added.type, &info);
  }
  return type;
}

GType accessible_type() {
  static const GType type = register_type(ATK_TYPE_OBJECT, "QuenlariAccessible", class_init, instance_init,
                                          {interface(ATK_TYPE_COMPONENT, component_init)});
  return type;
}

GType derived_type(const char* name, std::initializer_list<Interface> interfaces) {
  return register_type(accessible_type(), name, nullptr, nullptr, interfaces);
}

GType type_of(Kind kind) {
  switch (kind) {
    case Kind::window: {
      static const GType type = derived_type("QuenlariWindow", {interface(ATK_TYPE_WINDOW, window_init)});
      return type;
    }
    case Kind::control: {
      static const GType type = derived_type("QuenlariControl", {interface(ATK_TYPE_ACTION, action_init)});
      return type;
    }
    case Kind::label: {
      static const GType type = derived_type("QuenlariLabel", {interface(ATK_TYPE_TEXT, text_init)});
      return type;
    }
    case Kind::field: {
      static const GType type =
          derived_type("QuenlariField", {interface(ATK_TYPE_ACTION, action_init), interface(ATK_TYPE_TEXT, text_init),
                                         interface(ATK_TYPE_EDITABLE_TEXT, editable_text_init)});
      return type;
    }
    case Kind::gauge: {
      static const GType type = derived_type("QuenlariGauge", {interface(ATK_TYPE_VALUE, value_init)});
      return type;
    }
    case Kind::plain:
      break;
  }
  return accessible_type();
}

Kind kind_of(const AccessNode& node) {
  switch (node.role) {
    case Role::text:
    case Role::heading:
      return Kind::label;
    case Role::text_field:
      return Kind::field;
    case Role::button:
    case Role::link:
    case Role::check_box:
    case Role::combo_box:
    case Role::option:
      return Kind::control;
    case Role::progress_bar:
      return Kind::gauge;
    default:
      return Kind::plain;
  }
}

AtkRole role_of(const AccessNode& node) {
  switch (node.role) {
    case Role::text:
      // Notices, successes and errors alike: screen readers speak a notification as it shows.
      return node.live != LiveRegion::off ? ATK_ROLE_NOTIFICATION : ATK_ROLE_LABEL;
    case Role::heading:
      return ATK_ROLE_HEADING;
    case Role::button:
      if (node.selection == SelectionKind::page_tab) return ATK_ROLE_PAGE_TAB;
      if (node.selection == SelectionKind::radio) return ATK_ROLE_RADIO_BUTTON;
      return node.checked ? ATK_ROLE_TOGGLE_BUTTON : ATK_ROLE_PUSH_BUTTON;
    case Role::link:
      return ATK_ROLE_LINK;
    case Role::text_field:
      return node.protected_text ? ATK_ROLE_PASSWORD_TEXT : ATK_ROLE_ENTRY;
    case Role::check_box:
      return ATK_ROLE_CHECK_BOX;
    case Role::graphic:
      return ATK_ROLE_REDUNDANT_OBJECT;
    case Role::progress_bar:
      return ATK_ROLE_PROGRESS_BAR;
    case Role::busy_indicator:
      return ATK_ROLE_ANIMATION;
    case Role::scroll_area:
      return ATK_ROLE_SCROLL_PANE;
    case Role::combo_box:
      return ATK_ROLE_COMBO_BOX;
    case Role::list:
      return ATK_ROLE_LIST;
    case Role::option:
      return ATK_ROLE_LIST_ITEM;
    case Role::tab_list:
      return ATK_ROLE_PAGE_TAB_LIST;
    case Role::dialog:
      return ATK_ROLE_DIALOG;
  }
  return ATK_ROLE_UNKNOWN;
}

}  // namespace

// --- carrying snapshots over to the objects -----------------------------------------------------------------

namespace {

AtkObject* new_object(Kind kind, AtkRole role) {
  auto* object = ATK_OBJECT(g_object_new(type_of(kind), nullptr));
  object->role = role;
  return object;
}

}  // namespace

AtkObject* AtkTree::root() {
  if (application_ == nullptr) {
    application_ = new_object(Kind::plain, ATK_ROLE_APPLICATION);
    data_of(application_).fixed_name = "Quenlari";
    window_ = new_object(Kind::window, ATK_ROLE_FRAME);
    NodeData& window = data_of(window_);
    window.fixed_name = "Quenlari";
    window.parent = application_;
    window.states = static_cast<StateSet>(AccessState::enabled) | static_cast<StateSet>(AccessState::sensitive) |
                    static_cast<StateSet>(AccessState::visible) | static_cast<StateSet>(AccessState::showing);
    data_of(application_).children = {window_};
  }
  return application_;
}

AtkObject* AtkTree::create(const AccessNode& node) {
  AtkObject* object = new_object(kind_of(node), role_of(node));
  data_of(object).node = node;
  return object;
}

namespace {

// The edit between two texts as it happened: what was deleted, then what was inserted.
void emit_text_change(AtkObject* object, std::string_view before, std::string_view after) {
  if (before == after || !ATK_IS_TEXT(object)) return;
  const TextEdit edit = text_edit(before, after);
  const auto at = static_cast<gint>(edit.at);
  if (!edit.removed.empty()) {
    g_signal_emit_by_name(object, "text-remove", at, static_cast<gint>(character_count(edit.removed)),
                          edit.removed.c_str());
  }
  if (!edit.inserted.empty()) {
    g_signal_emit_by_name(object, "text-insert", at, static_cast<gint>(character_count(edit.inserted)),
                          edit.inserted.c_str());
  }
}

}  // namespace

void AtkTree::set_children(AtkObject* parent, std::vector<AtkObject*> children) {
  NodeData& data = data_of(parent);
  if (data.children == children) return;
  // Removals first, each at its index in the list as it stands.
  for (std::size_t i = data.children.size(); i-- > 0;) {
    AtkObject* child = data.children[i];
    if (std::find(children.begin(), children.end(), child) == children.end()) {
      data.children.erase(data.children.begin() + static_cast<std::ptrdiff_t>(i));
      g_signal_emit_by_name(parent, "children-changed::remove", static_cast<guint>(i), child);
    }
  }
  const std::vector<AtkObject*> kept = data.children;
  data.children = std::move(children);
  for (std::size_t i = 0; i < data.children.size(); ++i) {
    AtkObject* child = data.children[i];
    // A control that moved to another container (the sign-in form's fields, when the form
    // changes) says so: a client would otherwise take it for a leftover of the old one.
    AtkObject* before = std::exchange(data_of(child).parent, parent);
    if (before != nullptr && before != parent) g_object_notify(G_OBJECT(child), "accessible-parent");
    if (std::find(kept.begin(), kept.end(), child) == kept.end()) {
      g_signal_emit_by_name(parent, "children-changed::add", static_cast<guint>(i), child);
    }
  }
}

void AtkTree::retire(AtkObject* object) {
  NodeData& data = data_of(object);
  data.defunct = true;
  data.children.clear();
  data.parent = nullptr;
  atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(object);
}

void AtkTree::apply(const std::shared_ptr<const AccessSnapshot>& next) {
  root();
  const std::vector<AccessNode>& nodes = next->nodes;
  const std::vector<std::string> keys = node_keys(nodes);

  // Objects for the new frame: kept where the key is known, made where it is new.
  std::unordered_map<std::string, AtkObject*> fresh;
  std::vector<AtkObject*> objects(nodes.size(), nullptr);
  // What a kept object showed before this frame; empty for a new object.
  struct Previous {
    AccessNode node;
    StateSet states = 0;
  };
  std::vector<std::optional<Previous>> before(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!exposed(nodes[i])) continue;
    const auto found = objects_.find(keys[i]);
    if (found != objects_.end()) {
      objects[i] = found->second;
      NodeData& kept = data_of(found->second);
      before[i] = Previous{std::move(kept.node), kept.states};
      objects_.erase(found);
    } else {
      objects[i] = create(nodes[i]);
    }
    fresh.emplace(keys[i], objects[i]);
  }
  std::vector<AtkObject*> gone;
  gone.reserve(objects_.size());
  for (const auto& [key, object] : objects_) gone.push_back(object);
  objects_ = std::move(fresh);

  // The new data, then the new structure.
  current_ = next;
  std::unordered_map<AtkObject*, std::vector<AtkObject*>> lists;
  lists[window_];
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (objects[i] == nullptr) continue;
    NodeData& data = data_of(objects[i]);
    data.node = nodes[i];
    data.states = states_of(*next, i);
    const std::size_t up = nodes[i].parent;
    AtkObject* parent = up < nodes.size() && objects[up] != nullptr ? objects[up] : window_;
    lists[parent].push_back(objects[i]);
    lists[objects[i]];
  }
  // Parents before children (drawing order), the window first.
  set_children(window_, std::move(lists[window_]));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (objects[i] != nullptr) set_children(objects[i], std::move(lists[objects[i]]));
  }
  for (AtkObject* object : gone) {
    // Children that moved elsewhere leave it quietly; the rest go with it.
    std::erase_if(data_of(object).children, [object](AtkObject* c) { return data_of(c).parent != object; });
    if (!data_of(object).children.empty()) set_children(object, {});
    if (AtkObject* parent = data_of(object).parent; parent != nullptr) {
      std::vector<AtkObject*> siblings = data_of(parent).children;
      std::erase(siblings, object);
      set_children(parent, std::move(siblings));
    }
  }
  for (AtkObject* object : gone) retire(object);

  // What changed on objects that stay, and what live regions announce.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    AtkObject* object = objects[i];
    if (object == nullptr) continue;
    const AccessNode& now = nodes[i];
    const auto& previous = before[i];
    if (previous) {
      const AccessNode& was = previous->node;
      if (was.label != now.label) g_object_notify(G_OBJECT(object), "accessible-name");
      if (was.description != now.description) g_object_notify(G_OBJECT(object), "accessible-description");
      emit_text_change(object, text_of(was), text_of(now));
      if (now.role == Role::progress_bar && was.value != now.value) {
        g_object_notify(G_OBJECT(object), "accessible-value");
      }
      const StateSet changed = previous->states ^ data_of(object).states;
      for (const auto& [state, theirs] : state_table) {
        if (state != AccessState::focused && has(changed, state)) {
          atk_object_notify_state_change(object, theirs, has(data_of(object).states, state));
        }
      }
    }
    if (announces(previous ? &previous->node : nullptr, now)) {
      if (!previous) emit_text_change(object, {}, now.label);
      // Shown now (readers of the day speak that), and announced (for newer ones).
      atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
      g_signal_emit_by_name(object, "announcement", now.label.c_str());
    }
    // The cursor of the field being edited (a field that takes the focus is announced by that).
    if (now.role == Role::text_field && now.focused && now.caret >= 0 && previous && previous->node.focused &&
        previous->node.caret != now.caret) {
      g_signal_emit_by_name(object, "text-caret-moved", static_cast<gint>(now.caret));
    }
    // Its selection, once the field has the focus (a field's focus event reads the selection).
    if (before[i] && before[i]->node.focused && selection_of(before[i]->node) != selection_of(now)) {
      g_signal_emit_by_name(object, "text-selection-changed");
    }
  }

  // The keyboard focus.
  const std::optional<std::size_t> focus = focused_node(nodes);
  const std::string focus_key = focus && objects[*focus] != nullptr ? keys[*focus] : std::string();
  if (focus_key != focused_key_) {
    if (const auto old = objects_.find(focused_key_); old != objects_.end()) {
      atk_object_notify_state_change(old->second, ATK_STATE_FOCUSED, FALSE);
    }
    focused_key_ = focus_key;
    if (focus && !focus_key.empty()) {
      AtkObject* object = objects[*focus];
      atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      atk_focus_tracker_notify(object);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }

  // The window is busy while an operation shows its spinner or its progress.
  NodeData& window = data_of(window_);
  const bool busy = std::ranges::any_of(nodes, [](const AccessNode& node) {
    return node.role == Role::busy_indicator || node.role == Role::progress_bar;
  });
  if (busy != has(window.states, AccessState::busy)) {
    window.states ^= static_cast<StateSet>(AccessState::busy);
    atk_object_notify_state_change(window_, ATK_STATE_BUSY, busy);
  }

  // The window's own activation.
  const bool was_active = has(window.states, AccessState::focused);
  if (was_active != next->window_active) {
    window.states ^= static_cast<StateSet>(AccessState::focused);
    atk_object_notify_state_change(window_, ATK_STATE_ACTIVE, next->window_active);
    g_signal_emit_by_name(window_, next->window_active ? "activate" : "deactivate");
    // Back in the window: the control that has the focus is said again, as on a Tab to it.
    if (const auto focused = objects_.find(focused_key_); next->window_active && focused != objects_.end()) {
      atk_object_notify_state_change(focused->second, ATK_STATE_FOCUSED, TRUE);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      atk_focus_tracker_notify(focused->second);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }
}

namespace {

// --- the toolkit's hooks into ATK -----------------------------------------------------------------------------

AtkObject* util_get_root() { return the_tree != nullptr ? the_tree->root() : nullptr; }
const gchar* util_toolkit_name() { return "Dear ImGui"; }
const gchar* util_toolkit_version() { return IMGUI_VERSION; }

// The key-event listeners (the ATK bridge adds one that asks the AT-SPI registry), in the order
// they were added. Their ids count up from 1.
struct KeyListener {
  guint id;
  AtkKeySnoopFunc listener;
  gpointer data;
};
std::vector<KeyListener> key_listeners;
guint last_key_listener = 0;

guint util_add_key_event_listener(AtkKeySnoopFunc listener, gpointer data) {
  if (listener == nullptr) return 0;
  key_listeners.push_back({++last_key_listener, listener, data});
  return last_key_listener;
}

void util_remove_key_event_listener(guint id) {
  std::erase_if(key_listeners, [id](const KeyListener& entry) { return entry.id == id; });
}

void install_util() {
  auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = util_get_root;
  util->get_toolkit_name = util_toolkit_name;
  util->get_toolkit_version = util_toolkit_version;
  util->add_key_event_listener = util_add_key_event_listener;
  util->remove_key_event_listener = util_remove_key_event_listener;
}

}  // namespace

bool offer_key_to_listeners(const KeyOffer& key) {
  std::string text = key.text;
  AtkKeyEventStruct event{};
  event.type = key.press ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
  event.state = key.state;
  event.keyval = key.keysym;
  event.length = static_cast<gint>(text.size());
  event.string = text.data();
  event.keycode = key.keycode;
  event.timestamp = key.time_ms;
  // Every listener hears the key, as GTK does; any one of them may take it. (A copy: a
  // listener may remove itself.)
  const std::vector<KeyListener> listeners = key_listeners;
  bool taken = false;
  for (const KeyListener& entry : listeners) taken = entry.listener(&event, entry.data) != 0 || taken;
  return taken;
}

AtkTree::AtkTree(Ask ask) : ask_(std::move(ask)) { the_tree = this; }

AtkTree::~AtkTree() {
  for (const auto& [key, object] : objects_) g_object_unref(object);
  if (application_ != nullptr) {
    g_object_unref(window_);
    g_object_unref(application_);
  }
  the_tree = nullptr;
}

void AtkTree::install_as_root() { install_util(); }

}  // namespace quenlari
