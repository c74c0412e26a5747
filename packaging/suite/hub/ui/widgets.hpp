#pragma once
// The widgets every screen is built from. Each one draws at an exact rectangle in window points
// (so neighbours never push each other), reads the pointer and keyboard back from the toolkit,
// and adds one node to the frame's accessibility tree. Call them between the begin and end of
// a WindowFrame (ui/frame.hpp), on the UI thread.
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/accessibility.hpp"
#include "ui/icons.hpp"
#include "ui/rect.hpp"
#include "ui/base/rgb.hpp"
#include "ui/base/widget_id.hpp"
#include "ui/theme.hpp"

namespace quenlari {

// What happened to a widget in this frame.
struct Interaction {
  WidgetId id = 0;         // 0 for texts, which cannot take focus
  bool hovered = false;    // the pointer is over it (and nothing covers it)
  bool clicked = false;    // activated this frame: released click, or Space/Enter with focus
  bool focused = false;    // it has keyboard focus
  bool changed = false;    // a text field's contents were edited this frame
  bool submitted = false;  // Enter was pressed in a focused text field
  std::size_t node = no_node;
};

// --- texts ------------------------------------------------------------------------------------

// One line at the left of the rectangle, vertically centred; cut with "…" when too wide.
Interaction draw_label(Rect rect, std::string_view text, bool strong, Rgb colour, float size);
// draw_label, but centred horizontally too (a single letter in a circle, a chip's text).
Interaction draw_centred_label(Rect rect, std::string_view text, bool strong, Rgb colour, float size);
// How deep a heading sits: a screen's title, or a section (or card) within a screen.
enum class HeadingLevel { screen = 1, section = 2 };
// A strong label announced as a heading of that level.
void draw_heading(Rect rect, std::string_view text, Rgb colour, float size, HeadingLevel level);
// Proportional text wrapped to the rectangle's width, from its top; clipped at its bottom.
Interaction draw_wrapped_text(Rect rect, std::string_view text, Rgb colour, float size);
// Wrapped 13-point text in accent (error) or success, announced as a live region.
void draw_notice_text(Rect rect, std::string_view text, bool is_error);
// draw_label, announced politely as it appears or changes (what has just started).
void draw_status_label(Rect rect, std::string_view text, bool strong, Rgb colour, float size);
// A text a screen reader hears once as it appears (politely), where the screen shows the same in
// another form at the rectangle (a progress bar for "Скачиваем…"). Nothing is drawn.
void announce_politely(Rect rect, std::string_view text);

// --- controls ---------------------------------------------------------------------------------

// Built by chaining: ButtonOptions{}.label("Установить — Quenlari Фото").selected(true).
struct ButtonOptions {
  std::string_view accessible_label;        // empty: the button's text. Also the button's identity,
  std::string_view identity_key;            // unless this is given: a key that outlives text changes
  std::string_view accessible_description;  // what a screen reader says after the name
  std::optional<bool> selected_state;       // sidebar items, filter chips
  SelectionKind selection_kind = SelectionKind::none;
  std::optional<bool> checked_state;  // set cards
  bool is_disabled = false;           // greyed by the toolkit, ignores the pointer
  Surface surface = Surface::light;   // what the focus ring lies on

  ButtonOptions& label(std::string_view text) {
    accessible_label = text;
    return *this;
  }
  ButtonOptions& description(std::string_view text) {
    accessible_description = text;
    return *this;
  }
  ButtonOptions& identity(std::string_view key) {
    identity_key = key;
    return *this;
  }
  ButtonOptions& selected(bool state) {
    selected_state = state;
    return *this;
  }
  // One of the workspace's sections, the current one or not.
  ButtonOptions& page_tab(bool current) {
    selected_state = current;
    selection_kind = SelectionKind::page_tab;
    return *this;
  }
  // One of a row of filters of which one is chosen.
  ButtonOptions& radio(bool chosen) {
    selected_state = chosen;
    selection_kind = SelectionKind::radio;
    return *this;
  }
  ButtonOptions& checked(bool state) {
    checked_state = state;
    return *this;
  }
  ButtonOptions& on(Surface behind) {
    surface = behind;
    return *this;
  }
  ButtonOptions& disabled(bool state = true) {
    is_disabled = state;
    return *this;
  }
};

// A rounded (7) button with "Inter SemiBold" 13 text centred. Under the pointer the fill is
// mixed 9 % towards accent (towards ink for an accent fill) with a 1.4-point accent border; at
// rest a white fill has a 1-point button_border border. A focus ring shows keyboard focus.
// Identity: the identity key, else the accessible label (or the text); repeated texts need a
// ScopedId around them.
// Empty text makes a plain clickable surface.
Interaction draw_button(Rect rect, std::string_view text, Rgb fill, Rgb text_colour,
                        const ButtonOptions& options = {});

// A hyperlink-style control: "Inter SemiBold" 13 in accent, underlined under the pointer.
bool draw_link(Rect rect, std::string_view text);

// Buttons drawn between these are the page tabs of one list named `name` (the workspace's
// sections), for screen readers.
void begin_tab_list(Rect rect, std::string_view name);
void end_tab_list();

// What is drawn between these is one dialog, its name and description said as it opens.
void begin_dialog(Rect rect, std::string_view name, std::string_view description);
void end_dialog();

// A single-line text field editing `text` in place. Identity: "quenlari-field" and the name,
// which is also the accessible label. The hint shows while the text is empty; with
// hide_characters the typed characters are masked (and never reported to accessibility).
Interaction draw_text_field(Rect rect, std::string_view name, std::string_view hint, std::string& text,
                            bool hide_characters);

// A check box with its text in proportional type at the left of the rectangle.
Interaction draw_check_box(Rect rect, std::string_view text, bool& value, float size = 13.0f);

// The texture of the product id painted into the rectangle (corners on whole physical pixels),
// rotated by `rotation` radians about its centre. An id without a texture draws nothing.
// Decoration for a screen reader: every icon stands beside the program's name or is the banner's
// ornament, so it is kept out of the tree a screen reader sees (and out of its hit test).
void draw_program_icon(const IconTable& icons, Rect rect, std::string_view product_id, float rotation = 0.0f);
// The same with the texture already looked up (nullptr: nothing drawn).
void draw_program_icon(TextureHandle texture, Rect rect, std::string_view product_id, float rotation = 0.0f);

// Once the pointer has rested on the element for half a second, a tooltip shows `text`; it also
// becomes the element's accessible description. Returns `element` unchanged.
Interaction with_tooltip(const Interaction& element, std::string_view text);

// The four-corner brand gradient (no rounding).
void draw_brand_gradient(Rect rect);

// --- the status line's parts ------------------------------------------------------------------

// A turning arc in accent inside the rectangle (22 x 22 in the status line).
void draw_spinner(Rect rect);
// A bar filled with accent up to `fraction` (0..1), `text` centred on it.
void draw_progress_bar(Rect rect, float fraction, std::string_view text);

// --- containers ---------------------------------------------------------------------------------

// A vertically scrolling area. Widgets inside still take window points: place them relative
// to origin(), which moves with the scroll position. The toolkit remembers the scroll
// position by `identity`.
class ScrollArea {
 public:
  ScrollArea(std::string_view identity, Rect rect, float content_height);
  ~ScrollArea();
  ScrollArea(const ScrollArea&) = delete;
  ScrollArea& operator=(const ScrollArea&) = delete;

  Point origin() const { return origin_; }
  // The width left for content beside the scroll bar.
  float content_width() const { return content_width_; }
  // Scrolls, at the next frame, just enough to bring `target` (window points) into view.
  void scroll_into_view(Rect target) const;

 private:
  Point origin_;
  float content_width_ = 0.0f;
  float content_height_ = 0.0f;
};

// A drop-down list: the closed face shows `face` in "Inter SemiBold" 14 (its accessible label);
// while open, entries are added with entry(). The open list is `popup_width` wide and at
// most `popup_max_height` high. Keyboard: Tab reaches the face, Enter or Space opens the list,
// the arrows move in it, Enter or Space chooses, Escape closes it. Accessibility: a combo box
// holding, while open, a list of options.
class DropDown {
 public:
  DropDown(std::string_view identity, Rect rect, std::string_view face, float popup_width, float popup_max_height);
  ~DropDown();
  DropDown(const DropDown&) = delete;
  DropDown& operator=(const DropDown&) = delete;

  bool is_open() const { return open_; }
  // One entry of the open list; true when it was chosen (the list then closes).
  // A disabled entry cannot be chosen. The tooltip shows while the pointer rests on it.
  bool entry(std::string_view text, bool selected, bool enabled, std::string_view tooltip = {});

 private:
  bool open_ = false;
};

// --- identity and keyboard focus ---------------------------------------------------------------

// Makes the identities of widgets drawn inside it unique (one per list row, card, …).
class ScopedId {
 public:
  explicit ScopedId(std::string_view key);
  explicit ScopedId(int key);
  ~ScopedId();
  ScopedId(const ScopedId&) = delete;
  ScopedId& operator=(const ScopedId&) = delete;
};

// The next focusable widget drawn (button, link, text field) takes keyboard focus.
void focus_next_widget();
// The same, but its ring shows only once the keyboard is in use (not after a click).
void focus_next_widget_quietly();
// The widget with this identity takes keyboard focus when it is drawn in this frame.
void request_focus(WidgetId id);
// The control that has keyboard focus, if any.
std::optional<WidgetId> focused_widget();
// A focus request that no widget drawn so far has claimed.
bool focus_request_waiting();
// Drops a focus request no widget claimed; a request does not outlive its frame (WindowFrame).
void forget_focus_request();
// A focus move asked for in this frame (a field given the focus by code) lands in the next one,
// which the window must draw even without input.
bool focus_settling();
// True in the frame the keyboard moved the focus to this control (Tab).
bool gained_keyboard_focus(WidgetId id);

// --- the pointer and remembered view state -----------------------------------------------------

// Notes where the pointer is, once a frame before any widget is drawn (WindowFrame).
void note_pointer();
// How long until a tooltip that waits for the pointer to rest is due, so the window can draw a
// frame then; none when no tooltip waits.
std::optional<std::chrono::milliseconds> tooltip_wait();
// Every scroll area starts again at its top.
void forget_scroll_positions();

// --- plain shapes (decoration: no accessibility node) ------------------------------------------

void fill_rect(Rect rect, Rgb colour, float rounding = 0.0f);
void stroke_rect(Rect rect, Rgb colour, float thickness, float rounding = 0.0f);
void draw_line(Point from, Point to, Rgb colour, float thickness);
void fill_circle(Point centre, float radius, Rgb colour);
void stroke_polyline(std::span<const Point> points, Rgb colour, float thickness);

}  // namespace quenlari
