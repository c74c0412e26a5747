// The accessibility tree on Linux: AT-SPI 2 through ATK and the ATK bridge.
//
// The ATK objects live on a thread of their own that runs GLib's default main loop (the ATK
// bridge attaches its D-Bus connection to that context). After each frame the UI thread
// publishes the frame's tree as an immutable snapshot and queues one idle call; the idle call
// carries the snapshot over to long-lived accessible objects (matched by node_keys) and emits the
// events a screen reader listens to. What a screen reader asks for (an action, the focus, a text
// edit) is queued back to the UI thread and fed to the toolkit as input before the next frame.
//
// Frames are published only while someone is there to hear: a client registered for events with
// the AT-SPI registry (followed from the registry's signals), or a client that read the tree in
// the last few seconds. Otherwise a frame costs the UI thread two atomic loads.
#include <dbus/dbus.h>
#include <glib.h>
#include <glib-object.h>

#include <atk/atk.h>
#include <atk-bridge.h>
#include <atspi/atspi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "main/shell/access_input.hpp"
#include "main/shell/access_tree_sync.hpp"
#include "main/shell/platform_accessibility.hpp"

namespace quenlari {

namespace {

class AtkTree;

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

// Bridge thread only.
AtkTree* the_tree = nullptr;
AtkObject* the_window = nullptr;

// When a client last read the tree (steady clock, milliseconds), and whether any client has
// events registered. Written on the bridge thread, read by the UI thread.
std::atomic<std::int64_t> last_read_ms{std::numeric_limits<std::int64_t>::min() / 2};
std::atomic<bool> listeners_present{false};
// Set while the bridge applies a snapshot: the ATK bridge's own walks of the tree are no reads.
bool applying = false;
// Wakes the UI thread for a first snapshot when a client appears.
std::shared_ptr<DrawingContext> wake_ui;

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A client reading the tree keeps frames coming for this long after its last read.
constexpr std::int64_t read_keeps_publishing_ms = 10000;

void note_read() {
  if (applying) return;
  const std::int64_t now = steady_ms();
  const std::int64_t before = last_read_ms.exchange(now);
  if (now - before > read_keeps_publishing_ms && !listeners_present.load() && wake_ui) wake_ui->request_repaint();
}

NodeData& data_of(gpointer object) { return *reinterpret_cast<QuenlariAccessible*>(object)->data; }

GType accessible_type();

const gchar* get_name(AtkObject* object) {
  note_read();
  NodeData& data = data_of(object);
  if (data.fixed_name != nullptr) return data.fixed_name;
  // Scroll areas are named by an identity of the screens, not by a text a person reads.
  if (data.node.role == Role::scroll_area) return "";
  return data.node.label.c_str();
}

const gchar* get_description(AtkObject* object) { return data_of(object).node.description.c_str(); }

AtkObject* get_parent(AtkObject* object) { return data_of(object).parent; }

gint get_n_children(AtkObject* object) {
  note_read();
  return static_cast<gint>(data_of(object).children.size());
}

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
    {AccessState::enabled, ATK_STATE_ENABLED},       {AccessState::sensitive, ATK_STATE_SENSITIVE},
    {AccessState::visible, ATK_STATE_VISIBLE},       {AccessState::showing, ATK_STATE_SHOWING},
    {AccessState::focusable, ATK_STATE_FOCUSABLE},   {AccessState::focused, ATK_STATE_FOCUSED},
    {AccessState::selectable, ATK_STATE_SELECTABLE}, {AccessState::selected, ATK_STATE_SELECTED},
    {AccessState::checkable, ATK_STATE_CHECKABLE},   {AccessState::checked, ATK_STATE_CHECKED},
    {AccessState::editable, ATK_STATE_EDITABLE},     {AccessState::single_line, ATK_STATE_SINGLE_LINE},
    {AccessState::busy, ATK_STATE_BUSY},
};

AtkStateSet* ref_state_set(AtkObject* object) {
  note_read();
  AtkStateSet* set = atk_state_set_new();
  const NodeData& data = data_of(object);
  if (data.defunct) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  // The window keeps its activation in the focused bit and reports it as ACTIVE.
  const bool is_window = object == the_window;
  for (const auto& [state, atk_state] : state_table) {
    if (!has(data.states, state)) continue;
    atk_state_set_add_state(set, is_window && state == AccessState::focused ? ATK_STATE_ACTIVE : atk_state);
  }
  // A checked toggle button reads as pressed too, as GTK's do.
  if (data.node.role == Role::button && has(data.states, AccessState::checked)) {
    atk_state_set_add_state(set, ATK_STATE_PRESSED);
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
  if (node.role == Role::heading) set = add_attribute(set, "level", "1");
  return set;
}

void finalize(GObject* object);

// --- interfaces -----------------------------------------------------------------------------------------

class AtkTree {
 public:
  AtkTree(AccessRequestQueue& requests, std::shared_ptr<DrawingContext> drawing)
      : requests_(requests), drawing_(std::move(drawing)) {}

  AtkObject* root();
  AtkObject* window() { return window_; }
  const AccessSnapshot* current() const { return current_.get(); }
  void apply(std::shared_ptr<const AccessSnapshot> next);

  void ask(AccessRequest request) {
    requests_.push(std::move(request));
    drawing_->request_repaint();
  }

 private:
  void apply_snapshot(std::shared_ptr<const AccessSnapshot> next);
  AtkObject* create(const AccessNode& node);
  void set_children(AtkObject* parent, std::vector<AtkObject*> children);
  void retire(AtkObject* object);

  AccessRequestQueue& requests_;
  std::shared_ptr<DrawingContext> drawing_;
  AtkObject* application_ = nullptr;
  AtkObject* window_ = nullptr;
  std::shared_ptr<const AccessSnapshot> current_;
  std::unordered_map<std::string, AtkObject*> objects_;
  std::string focused_key_;
};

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
  ask(ATK_OBJECT(action), data.node.role == Role::text_field ? AccessRequest::Kind::focus : AccessRequest::Kind::activate);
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
  return data_of(text).node.role == Role::text_field ? get_character_count(text) : -1;
}

// Texts here are single lines: a character, or else the whole text.
gchar* get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  const gint count = get_character_count(text);
  if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
    *start = std::clamp(offset, 0, count);
    *end = std::min(*start + 1, count);
  } else {
    *start = 0;
    *end = count;
  }
  return get_text(text, *start, *end);
}

gint get_n_selections(AtkText*) { return 0; }

void text_init(AtkTextIface* iface) {
  iface->get_text = get_text;
  iface->get_character_count = get_character_count;
  iface->get_character_at_offset = get_character_at_offset;
  iface->get_caret_offset = get_caret_offset;
  iface->get_string_at_offset = get_string_at_offset;
  iface->get_n_selections = get_n_selections;
}

// AtkEditableText
void set_text_contents(AtkEditableText* text, const gchar* contents) {
  ask(ATK_OBJECT(text), AccessRequest::Kind::replace_text, 0, -1, contents != nullptr ? contents : "");
}

void insert_text(AtkEditableText* text, const gchar* contents, gint length, gint* position) {
  if (contents == nullptr || position == nullptr) return;
  const std::string inserted = length < 0 ? std::string(contents) : std::string(contents, static_cast<std::size_t>(length));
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
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

void instance_init(GTypeInstance* instance, gpointer) {
  reinterpret_cast<QuenlariAccessible*>(instance)->data = new NodeData;
}

void finalize(GObject* object) {
  delete reinterpret_cast<QuenlariAccessible*>(object)->data;
  G_OBJECT_CLASS(atk_object_class)->finalize(object);
}

template <class Iface>
void add_interface(GType type, GType iface_type, void (*init)(Iface*)) {
  const GInterfaceInfo info{reinterpret_cast<GInterfaceInitFunc>(reinterpret_cast<void (*)()>(init)), nullptr, nullptr};
  g_type_add_interface_static(type, iface_type, &info);
}

GType accessible_type() {
  static const GType type = [] {
    const GType t = g_type_register_static_simple(ATK_TYPE_OBJECT, "QuenlariAccessible", sizeof(QuenlariAccessibleClass),
                                                  class_init, sizeof(QuenlariAccessible), instance_init, GTypeFlags{});
    add_interface<AtkComponentIface>(t, ATK_TYPE_COMPONENT, component_init);
    return t;
  }();
  return type;
}

GType derived_type(const char* name) {
  return g_type_register_static_simple(accessible_type(), name, sizeof(QuenlariAccessibleClass), nullptr,
                                       sizeof(QuenlariAccessible), nullptr, GTypeFlags{});
}

GType type_of(Kind kind) {
  static const GType window = [] {
    const GType t = derived_type("QuenlariWindow");
    add_interface<AtkWindowIface>(t, ATK_TYPE_WINDOW, window_init);
    return t;
  }();
  static const GType control = [] {
    const GType t = derived_type("QuenlariControl");
    add_interface<AtkActionIface>(t, ATK_TYPE_ACTION, action_init);
    return t;
  }();
  static const GType label = [] {
    const GType t = derived_type("QuenlariLabel");
    add_interface<AtkTextIface>(t, ATK_TYPE_TEXT, text_init);
    return t;
  }();
  static const GType field = [] {
    const GType t = derived_type("QuenlariField");
    add_interface<AtkActionIface>(t, ATK_TYPE_ACTION, action_init);
    add_interface<AtkTextIface>(t, ATK_TYPE_TEXT, text_init);
    add_interface<AtkEditableTextIface>(t, ATK_TYPE_EDITABLE_TEXT, editable_text_init);
    return t;
  }();
  static const GType gauge = [] {
    const GType t = derived_type("QuenlariGauge");
    add_interface<AtkValueIface>(t, ATK_TYPE_VALUE, value_init);
    return t;
  }();
  switch (kind) {
    case Kind::window: return window;
    case Kind::control: return control;
    case Kind::label: return label;
    case Kind::field: return field;
    case Kind::gauge: return gauge;
    case Kind::plain: break;
  }
  return accessible_type();
}

Kind kind_of(const AccessNode& node) {
  switch (node.role) {
    case Role::text:
    case Role::heading: return Kind::label;
    case Role::text_field: return Kind::field;
    case Role::button:
    case Role::link:
    case Role::check_box:
    case Role::combo_box:
    case Role::option: return Kind::control;
    case Role::progress_bar: return Kind::gauge;
    default: return Kind::plain;
  }
}

AtkRole role_of(const AccessNode& node) {
  switch (node.role) {
    case Role::text:
      if (node.live == LiveRegion::assertive) return ATK_ROLE_NOTIFICATION;
      if (node.live == LiveRegion::polite) return ATK_ROLE_STATUSBAR;
      return ATK_ROLE_LABEL;
    case Role::heading: return ATK_ROLE_HEADING;
    case Role::button: return node.checked ? ATK_ROLE_TOGGLE_BUTTON : ATK_ROLE_PUSH_BUTTON;
    case Role::link: return ATK_ROLE_LINK;
    case Role::text_field: return node.protected_text ? ATK_ROLE_PASSWORD_TEXT : ATK_ROLE_ENTRY;
    case Role::check_box: return ATK_ROLE_CHECK_BOX;
    case Role::image: return ATK_ROLE_IMAGE;
    case Role::graphic: return ATK_ROLE_REDUNDANT_OBJECT;
    case Role::progress_bar: return ATK_ROLE_PROGRESS_BAR;
    case Role::busy_indicator: return ATK_ROLE_ANIMATION;
    case Role::scroll_area: return ATK_ROLE_SCROLL_PANE;
    case Role::combo_box: return ATK_ROLE_COMBO_BOX;
    case Role::option: return ATK_ROLE_LIST_ITEM;
  }
  return ATK_ROLE_UNKNOWN;
}

// --- carrying snapshots over to the objects -----------------------------------------------------------------

AtkObject* new_object(Kind kind, AtkRole role) {
  auto* object = ATK_OBJECT(g_object_new(type_of(kind), nullptr));
  object->role = role;
  return object;
}

AtkObject* AtkTree::root() {
  if (application_ == nullptr) {
    application_ = new_object(Kind::plain, ATK_ROLE_APPLICATION);
    data_of(application_).fixed_name = "Quenlari";
    window_ = new_object(Kind::window, ATK_ROLE_FRAME);
    the_window = window_;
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

void emit_text_change(AtkObject* object, std::string_view before, std::string_view after) {
  if (before == after || !ATK_IS_TEXT(object)) return;
  if (!before.empty()) {
    const std::string text(before);
    g_signal_emit_by_name(object, "text-remove", 0, static_cast<gint>(character_count(before)), text.c_str());
  }
  if (!after.empty()) {
    const std::string text(after);
    g_signal_emit_by_name(object, "text-insert", 0, static_cast<gint>(character_count(after)), text.c_str());
  }
}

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
    data_of(child).parent = parent;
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

void AtkTree::apply(std::shared_ptr<const AccessSnapshot> next) {
  applying = true;
  apply_snapshot(std::move(next));
  applying = false;
}

void AtkTree::apply_snapshot(std::shared_ptr<const AccessSnapshot> next) {
  root();
  const std::vector<AccessNode>& nodes = next->nodes;
  const std::vector<std::string> keys = node_keys(nodes);

  // Objects for the new frame: kept where the key is known, made where it is new.
  std::unordered_map<std::string, AtkObject*> fresh;
  std::vector<AtkObject*> objects(nodes.size(), nullptr);
  std::vector<AccessNode> before(nodes.size());
  std::vector<bool> existed(nodes.size(), false);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!exposed(nodes[i])) continue;
    const auto found = objects_.find(keys[i]);
    if (found != objects_.end()) {
      objects[i] = found->second;
      before[i] = std::move(data_of(found->second).node);
      existed[i] = true;
      objects_.erase(found);
    } else {
      objects[i] = create(nodes[i]);
    }
    fresh.emplace(keys[i], objects[i]);
  }
  std::vector<AtkObject*> gone;
  for (const auto& [key, object] : objects_) gone.push_back(object);
  objects_ = std::move(fresh);

  // The new data, then the new structure.
  std::vector<StateSet> states_before(nodes.size(), 0);
  current_ = next;
  std::unordered_map<AtkObject*, std::vector<AtkObject*>> lists;
  lists[window_];
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (objects[i] == nullptr) continue;
    NodeData& data = data_of(objects[i]);
    states_before[i] = data.states;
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
    if (existed[i]) {
      const AccessNode& was = before[i];
      if (was.label != now.label) g_object_notify(G_OBJECT(object), "accessible-name");
      if (was.description != now.description) g_object_notify(G_OBJECT(object), "accessible-description");
      emit_text_change(object, text_of(was), text_of(now));
      if (now.role == Role::progress_bar && (was.value != now.value || was.label != now.label)) {
        g_object_notify(G_OBJECT(object), "accessible-value");
      }
      const StateSet changed = states_before[i] ^ data_of(object).states;
      for (const auto& [state, theirs] : state_table) {
        if (state != AccessState::focused && has(changed, state)) {
          atk_object_notify_state_change(object, theirs, has(data_of(object).states, state));
        }
      }
    }
    if (announces(existed[i] ? &before[i] : nullptr, now)) {
      if (!existed[i]) emit_text_change(object, {}, now.label);
      g_signal_emit_by_name(object, "announcement", now.label.c_str());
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
    if (!focus_key.empty()) {
      AtkObject* object = objects[*focus];
      atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      atk_focus_tracker_notify(object);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }

  // The window's own activation.
  NodeData& window = data_of(window_);
  const bool was_active = has(window.states, AccessState::focused);
  if (was_active != next->window_active) {
    window.states ^= static_cast<StateSet>(AccessState::focused);
    atk_object_notify_state_change(window_, ATK_STATE_ACTIVE, next->window_active);
    g_signal_emit_by_name(window_, next->window_active ? "activate" : "deactivate");
  }
}

// --- who listens: the registry's event listeners ---------------------------------------------------------

constexpr const char* registry_interface = "org.a11y.atspi.Registry";

// (listener's bus name, event) pairs the registry reports. Bridge thread only.
std::set<std::pair<std::string, std::string>> registered_events;

void listeners_changed() {
  const bool present = !registered_events.empty();
  if (present && !listeners_present.exchange(true) && wake_ui) wake_ui->request_repaint();
  if (!present) listeners_present.store(false);
}

// The first two string arguments of a message.
std::optional<std::pair<std::string, std::string>> two_strings(DBusMessage* message) {
  DBusMessageIter iter;
  if (!dbus_message_iter_init(message, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) {
    return std::nullopt;
  }
  const char* first = nullptr;
  dbus_message_iter_get_basic(&iter, &first);
  if (!dbus_message_iter_next(&iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) return std::nullopt;
  const char* second = nullptr;
  dbus_message_iter_get_basic(&iter, &second);
  return std::pair<std::string, std::string>(first, second);
}

DBusHandlerResult watch_registry(DBusConnection*, DBusMessage* message, void*) {
  if (dbus_message_is_signal(message, registry_interface, "EventListenerRegistered")) {
    if (auto pair = two_strings(message)) registered_events.insert(std::move(*pair));
    listeners_changed();
  } else if (dbus_message_is_signal(message, registry_interface, "EventListenerDeregistered")) {
    if (auto pair = two_strings(message)) {
      std::erase_if(registered_events, [&](const auto& entry) {
        return entry.first == pair->first && (pair->second.empty() || entry.second == pair->second);
      });
    }
    listeners_changed();
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;  // the ATK bridge follows the same signals
}

// The listeners registered before the hub started, then their changes.
void follow_registry() {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (bus == nullptr) return;
  dbus_connection_add_filter(bus, watch_registry, nullptr, nullptr);
  DBusMessage* call = dbus_message_new_method_call(registry_interface, "/org/a11y/atspi/registry", registry_interface,
                                                   "GetRegisteredEvents");
  if (call == nullptr) return;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 2000, nullptr);
  dbus_message_unref(call);
  if (reply == nullptr) return;
  DBusMessageIter iter;
  DBusMessageIter array;
  if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_ARRAY) {
    for (dbus_message_iter_recurse(&iter, &array); dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
         dbus_message_iter_next(&array)) {
      DBusMessageIter entry;
      dbus_message_iter_recurse(&array, &entry);
      const char* name = nullptr;
      const char* event = nullptr;
      if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
      dbus_message_iter_get_basic(&entry, &name);
      if (!dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
      dbus_message_iter_get_basic(&entry, &event);
      registered_events.emplace(name, event);
    }
  }
  dbus_message_unref(reply);
  listeners_changed();
}

// --- the toolkit's hooks into ATK -----------------------------------------------------------------------------

AtkObject* util_get_root() { return the_tree != nullptr ? the_tree->root() : nullptr; }
const gchar* util_toolkit_name() { return "Dear ImGui"; }
const gchar* util_toolkit_version() { return IMGUI_VERSION; }

void install_util() {
  auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = util_get_root;
  util->get_toolkit_name = util_toolkit_name;
  util->get_toolkit_version = util_toolkit_version;
}

// A session or accessibility bus is named in the environment (or the session's socket exists):
// without one, starting the bridge would only make the message library try to launch a bus.
bool bus_in_sight() {
  if (const char* off = std::getenv("NO_AT_BRIDGE"); off != nullptr && std::string_view(off) == "1") return false;
  if (std::getenv("AT_SPI_BUS_ADDRESS") != nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

// --- the bridge -------------------------------------------------------------------------------------------------

class AtkAccessibilityBridge final : public AccessibilityBridge {
 public:
  explicit AtkAccessibilityBridge(std::shared_ptr<DrawingContext> drawing) : drawing_(std::move(drawing)) {
    thread_ = std::thread([this] { run(); });
  }

  ~AtkAccessibilityBridge() override {
    stopping_.store(true);
    if (GMainLoop* loop = loop_.load()) {
      g_idle_add(
          [](gpointer data) {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
          },
          loop);
    }
    thread_.join();
  }

  void before_frame() override {
    if (!live_.load(std::memory_order_relaxed)) return;
    if (input_.step(requests_)) drawing_->request_repaint();
  }

  void after_frame(Rect window, ScreenPlacement placement, bool window_active) override {
    if (!live_.load(std::memory_order_relaxed)) return;
    if (!listeners_present.load(std::memory_order_relaxed) &&
        steady_ms() - last_read_ms.load(std::memory_order_relaxed) > read_keeps_publishing_ms) {
      return;  // nobody is there to hear
    }
    auto snapshot = std::make_shared<AccessSnapshot>();
    snapshot->frame = ++frame_;
    snapshot->nodes = frame_accessibility().take_nodes();
    snapshot->window = window;
    snapshot->placement = placement;
    snapshot->window_active = window_active;
    exchange_.publish(std::move(snapshot));
    // One write to the loop's wake-up descriptor; the snapshot source below does the rest.
    if (!apply_pending_.exchange(true)) g_main_context_wakeup(nullptr);
  }

 private:
  // A source that is ready while a published snapshot waits to be applied.
  struct SnapshotSource {
    GSource source;
    AtkAccessibilityBridge* bridge;
  };

  static gboolean snapshot_waiting(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<SnapshotSource*>(source)->bridge->apply_pending_.load();
  }
  static gboolean snapshot_ready(GSource* source) {
    return reinterpret_cast<SnapshotSource*>(source)->bridge->apply_pending_.load();
  }
  static gboolean apply_latest(GSource* source, GSourceFunc, gpointer) {
    AtkAccessibilityBridge* self = reinterpret_cast<SnapshotSource*>(source)->bridge;
    self->apply_pending_.store(false);
    if (auto snapshot = self->exchange_.latest()) self->tree_->apply(std::move(snapshot));
    return G_SOURCE_CONTINUE;
  }
  static inline GSourceFuncs snapshot_funcs{snapshot_waiting, snapshot_ready, apply_latest, nullptr, nullptr, nullptr};

  void run() {
    if (!bus_in_sight()) return;
    tree_ = std::make_unique<AtkTree>(requests_, drawing_);
    the_tree = tree_.get();
    wake_ui = drawing_;
    install_util();
    applying = true;  // the ATK bridge walks the tree as it starts
    const bool started = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
    applying = false;
    if (!started) {
      the_tree = nullptr;
      wake_ui.reset();
      return;
    }
    follow_registry();
    GSource* source = g_source_new(&snapshot_funcs, sizeof(SnapshotSource));
    reinterpret_cast<SnapshotSource*>(source)->bridge = this;
    g_source_attach(source, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    loop_.store(loop);
    if (!stopping_.load()) {
      live_.store(true);
      drawing_->request_repaint();  // the first snapshot
      g_main_loop_run(loop);
    }
    live_.store(false);
    atk_bridge_adaptor_cleanup();
    the_tree = nullptr;
    wake_ui.reset();
    g_source_destroy(source);
    g_source_unref(source);
    g_main_loop_unref(loop);
  }

  std::shared_ptr<DrawingContext> drawing_;
  SnapshotExchange exchange_;
  AccessRequestQueue requests_;
  AccessInput input_;  // UI thread
  std::uint64_t frame_ = 0;  // UI thread
  std::unique_ptr<AtkTree> tree_;  // bridge thread
  std::atomic<bool> live_{false};
  std::atomic<bool> apply_pending_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<GMainLoop*> loop_{nullptr};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AccessibilityBridge> start_platform_accessibility(std::shared_ptr<DrawingContext> drawing) {
  return std::make_unique<AtkAccessibilityBridge>(std::move(drawing));
}

}  // namespace quenlari
