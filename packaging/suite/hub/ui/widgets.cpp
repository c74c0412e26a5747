#include "ui/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/fonts.hpp"
#include "ui/string_input.hpp"
#include "ui/theme.hpp"

namespace quenlari {

namespace {

constexpr std::string_view ellipsis = "…";

ImVec2 vec(Point p) { return {p.x, p.y}; }
ImRect im_rect(Rect r) { return {r.x, r.y, r.right(), r.bottom()}; }
const char* end_of(std::string_view text) { return text.data() + text.size(); }

ImDrawList* surface() { return ImGui::GetWindowDrawList(); }

// Physical pixels per point of the window being drawn.
float pixels_per_point() { return std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f); }
Rect crisp(Rect r) { return on_pixel_grid(r, pixels_per_point()); }
ImVec2 crisp(Point p) { return vec(on_pixel_grid(p, pixels_per_point())); }

// The toolkit reads a null end as "up to the terminating zero", which an empty view may not
// have: empty texts get a fixed key instead.
ImGuiID id_of(std::string_view key) {
  return key.empty() ? ImGui::GetID("#empty") : ImGui::GetID(key.data(), end_of(key));
}
void push_id(std::string_view key) {
  if (key.empty()) {
    ImGui::PushID("#empty");
  } else {
    ImGui::PushID(key.data(), end_of(key));
  }
}

FontFamily family_of(bool strong) { return strong ? FontFamily::semibold : FontFamily::proportional; }

// A baked font and the toolkit size that draws it at an em size in points.
struct Face {
  ImFont* font = nullptr;
  float size = 0.0f;  // the height of a line, ascent to descent
};
Face face_of(FontFamily family, float size) { return {quenlari::font(family, size), toolkit_size(family, size)}; }

// Width of a single line of text.
float text_width(Face face, std::string_view text) {
  if (text.empty()) return 0.0f;
  return face.font->CalcTextSizeA(face.size, FLT_MAX, 0.0f, text.data(), end_of(text)).x;
}

// A line as shown and its width.
struct Fitted {
  std::string text;
  float width = 0.0f;
};

// The longest start of `text` that, followed by "…", fits `width`; the whole text if it fits.
// The width comes with it, so a caller placing the line need not measure it again.
Fitted fitted(Face face, std::string_view text, float width) {
  if (const float whole = text_width(face, text); whole <= width) return {std::string(text), whole};
  const float room = width - text_width(face, ellipsis);
  const float scale = face.size / face.font->FontSize;
  float used = 0.0f;
  const char* cut = text.data();
  for (const char* p = text.data(); p < end_of(text);) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, p, end_of(text));
    if (length <= 0) break;
    used += face.font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
    if (used > room) break;
    p += length;
    cut = p;
  }
  std::string out(text.data(), cut);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += ellipsis;
  const float shown_width = text_width(face, out);
  return {std::move(out), shown_width};
}

// One line of text at `at` (its top left), in colour, optionally clipped.
void add_text(ImDrawList* draw, Face face, ImVec2 at, ImU32 colour, std::string_view text,
              const ImVec4* clip = nullptr) {
  draw->AddText(face.font, face.size, at, colour, text.data(), end_of(text), 0.0f, clip);
}

// Reserves the rectangle as one item of the current window. True when it is visible.
bool place_item(Rect rect, ImGuiID id, ImGuiItemFlags flags = 0) {
  ImGui::SetCursorScreenPos(vec(rect.min()));
  const ImRect bb = im_rect(rect);
  ImGui::ItemSize(bb.GetSize());
  return ImGui::ItemAdd(bb, id, nullptr, flags);
}

// The ring around a control with keyboard focus, two points outside its snapped edges.
void draw_focus_ring(Rect rect, float rounding, Surface behind = Surface::light) {
  const Rect ring = crisp(rect).grown(2.0f);
  surface()->AddRect(vec(ring.min()), vec(ring.max()), to_u32(focus_ring_colour(behind)), rounding, 0, 2.0f);
}

// Keyboard focus asked for by the application, honoured by the widget it names.
struct FocusRequest {
  std::optional<ImGuiID> id;
  bool next = false;
  bool quiet = false;  // the ring waits for the keyboard
};
FocusRequest focus_request;

// The request this control claims, if it is the one asked for.
std::optional<FocusRequest> take_focus_request(ImGuiID id) {
  if (focus_request.next || focus_request.id == id) return std::exchange(focus_request, {});
  return std::nullopt;
}

// A control shows keyboard focus when it is the toolkit's focused item and the customer is
// using the keyboard (the toolkit hides focus after a mouse click).
bool shows_keyboard_focus(ImGuiID id) {
  const ImGuiContext& g = *GImGui;
  return id != 0 && g.NavId == id && !g.NavDisableHighlight;
}

bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// Gives a button-like item keyboard focus, as the toolkit does for tabbing; a quiet request
// leaves the ring hidden after a click until the keyboard is used.
void focus_item(ImGuiID id, bool quiet = false) {
  ImGuiContext& g = *GImGui;
  ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
  // The item was placed this frame before it took the focus, so the toolkit's pass over the items
  // did not see it as focused; the window draws only on input, and a Tab in the next frame would
  // otherwise find no live focus and start over at the first control.
  g.NavIdIsAlive = true;
  if (!quiet) g.NavDisableHighlight = false;
}

// What a button-like control's input did this frame: the toolkit's press, or Enter while the
// control shows keyboard focus.
struct Press {
  bool visible = false;
  bool clicked = false;
  bool hovered = false;
  bool held = false;
  bool focused = false;
};

// Places a button-like control and reads its input. One that cannot take the keyboard focus
// leaves an application's focus request for the control it names.
Press press_control(Rect rect, ImGuiID id, bool focusable) {
  Press press;
  press.visible = place_item(rect, id, ImGuiItemFlags_Inputable);
  if (focusable) {
    if (const auto request = take_focus_request(id)) {
      focus_item(id, request->quiet);
    } else if (GImGui->LastItemData.StatusFlags & ImGuiItemStatusFlags_FocusedByTabbing) {
      focus_item(id);
    }
  }
  press.clicked = ImGui::ButtonBehavior(im_rect(rect), id, &press.hovered, &press.held);
  press.focused = shows_keyboard_focus(id);
  if (press.focused && enter_pressed()) press.clicked = true;
  return press;
}

// Where the pointer rests and since when (toolkit time), and when a tooltip waiting for it is
// due. A tooltip that shows at once covers the text the pointer has only passed over.
// The keyboard's highlight rests the same way: a list entry's tooltip waits for it too, so that
// moving through a list does not cover the entries below.
constexpr double tooltip_rest_seconds = 0.5;
struct PointerRest {
  ImVec2 at{-FLT_MAX, -FLT_MAX};
  double since = 0.0;
  ImGuiID highlight = 0;  // the keyboard's
  double highlight_since = 0.0;
  std::optional<double> tooltip_due;
};
PointerRest pointer_rest;

void ask_frame_at(double due) { pointer_rest.tooltip_due = std::min(due, pointer_rest.tooltip_due.value_or(due)); }

// True once the pointer (or the keyboard's highlight) has rested long enough; until then the
// tooltip's time is noted.
bool tooltip_due(bool by_keyboard = false) {
  const double due = (by_keyboard ? pointer_rest.highlight_since : pointer_rest.since) + tooltip_rest_seconds;
  if (ImGui::GetTime() >= due) return true;
  ask_frame_at(due);
  return false;
}

// A tooltip at the pointer with `text` wrapped at 360 points.
void show_tooltip(std::string_view text) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 6.0f));
  ImGui::BeginTooltip();
  // The toolkit keeps a new tooltip hidden for its first frame while it measures it: the next
  // frame, drawn at once, shows it even when no input comes.
  if (ImGui::GetCurrentWindow()->Hidden) ask_frame_at(ImGui::GetTime());
  ImGui::PushFont(font(FontFamily::proportional, 13.0f));
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(text.data(), end_of(text));
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}

// The node a widget adds to the frame's accessibility tree: its role, label and rectangle, and
// whatever state it has beyond them.
class NodeBuilder {
 public:
  NodeBuilder(Role role, std::string_view label, Rect rect) {
    node_.role = role;
    node_.label = std::string(label);
    node_.rect = rect;
  }
  NodeBuilder& widget(WidgetId id) {
    node_.widget = id;
    return *this;
  }
  NodeBuilder& description(std::string_view text) {
    node_.description = std::string(text);
    return *this;
  }
  NodeBuilder& value(std::string text) {
    node_.value = std::move(text);
    return *this;
  }
  NodeBuilder& protected_text(bool on) {
    node_.protected_text = on;
    return *this;
  }
  NodeBuilder& selected(std::optional<bool> on) {
    node_.selected = on;
    return *this;
  }
  NodeBuilder& selection(SelectionKind kind) {
    node_.selection = kind;
    return *this;
  }
  NodeBuilder& checked(std::optional<bool> on) {
    node_.checked = on;
    return *this;
  }
  NodeBuilder& focused(bool on) {
    node_.focused = on;
    return *this;
  }
  NodeBuilder& live(LiveRegion politeness) {
    node_.live = politeness;
    return *this;
  }
  NodeBuilder& disabled(bool on) {
    node_.disabled = on;
    return *this;
  }
  // Adds the node under the innermost open container; returns its index.
  std::size_t add() { return frame_accessibility().add(std::move(node_)); }

 private:
  AccessNode node_;
};

Interaction text_node(Rect rect, std::string_view text, Role role) {
  Interaction result;
  result.hovered = ImGui::IsItemHovered();
  result.node = NodeBuilder(role, text, rect).add();
  return result;
}

enum class Align { left, centre };

Interaction single_line(Rect rect, std::string_view text, bool strong, Rgb colour, float size, Align align,
                        Role role) {
  const bool visible = place_item(rect, 0);
  if (visible && !text.empty()) {
    const Face face = face_of(family_of(strong), size);
    const Fitted shown = fitted(face, text, rect.width);
    const float x = align == Align::centre ? rect.x + (rect.width - shown.width) / 2.0f : rect.x;
    const float y = rect.y + (rect.height - face.size) / 2.0f;
    const ImVec4 clip(rect.x, rect.y, rect.right(), rect.bottom());
    add_text(surface(), face, ImVec2(x, y), to_u32(colour), shown.text, &clip);
  }
  return text_node(rect, text, role);
}

void draw_wrapped(Rect rect, std::string_view text, Rgb colour, float size) {
  if (text.empty()) return;
  const Face face = face_of(FontFamily::proportional, size);
  const ImVec4 clip(rect.x, rect.y, rect.right(), rect.bottom());
  surface()->AddText(face.font, face.size, vec(rect.min()), to_u32(colour), text.data(), end_of(text), rect.width,
                     &clip);
}

}  // namespace

// --- texts ----------------------------------------------------------------------------------------

Interaction draw_label(Rect rect, std::string_view text, bool strong, Rgb colour, float size) {
  return single_line(rect, text, strong, colour, size, Align::left, Role::text);
}

Interaction draw_centred_label(Rect rect, std::string_view text, bool strong, Rgb colour, float size) {
  return single_line(rect, text, strong, colour, size, Align::centre, Role::text);
}

void draw_heading(Rect rect, std::string_view text, Rgb colour, float size, HeadingLevel level) {
  const Interaction heading = single_line(rect, text, true, colour, size, Align::left, Role::heading);
  frame_accessibility().at(heading.node).level = static_cast<int>(level);
}

Interaction draw_wrapped_text(Rect rect, std::string_view text, Rgb colour, float size) {
  if (place_item(rect, 0)) draw_wrapped(rect, text, colour, size);
  return text_node(rect, text, Role::text);
}

void draw_notice_text(Rect rect, std::string_view text, bool is_error) {
  const Interaction shown = draw_wrapped_text(rect, text, is_error ? colours::accent : colours::success, 13.0f);
  frame_accessibility().at(shown.node).live = is_error ? LiveRegion::assertive : LiveRegion::polite;
}

void draw_status_label(Rect rect, std::string_view text, bool strong, Rgb colour, float size) {
  const Interaction shown = draw_label(rect, text, strong, colour, size);
  frame_accessibility().at(shown.node).live = LiveRegion::polite;
}

void announce_politely(Rect rect, std::string_view text) {
  NodeBuilder(Role::text, text, rect).live(LiveRegion::polite).add();
}

// --- controls --------------------------------------------------------------------------------------

namespace {
// The items of the tab list as drawn in the last frame and in this one, in order.
std::vector<ImGuiID> tab_items_shown;
std::vector<ImGuiID> tab_items_drawing;
bool drawing_tab_list = false;
}  // namespace

Interaction draw_button(Rect rect, std::string_view text, Rgb fill, Rgb text_colour, const ButtonOptions& options) {
  const std::string_view name = options.accessible_label.empty() ? text : options.accessible_label;
  const ImGuiID id = id_of(options.identity_key.empty() ? name : options.identity_key);
  if (options.is_disabled) ImGui::BeginDisabled();

  if (drawing_tab_list) tab_items_drawing.push_back(id);
  const Press press = press_control(rect, id, !options.is_disabled);
  Interaction result;
  result.id = id;
  result.clicked = press.clicked;
  result.hovered = press.hovered;
  result.focused = press.focused;

  if (press.visible) {
    constexpr float rounding = 7.0f;
    fill_rect(rect, result.hovered ? hover_fill(fill) : fill, rounding);
    if (result.hovered || press.held) {
      stroke_rect(rect, colours::accent, 1.4f, rounding);
    } else if (fill == colours::white) {
      stroke_rect(rect, colours::button_border, 1.0f, rounding);
    }
    if (!text.empty()) {
      const Face face = face_of(FontFamily::semibold, 13.0f);
      const Fitted shown = fitted(face, text, std::max(rect.width - 12.0f, 1.0f));
      const ImVec2 at(rect.x + (rect.width - shown.width) / 2.0f, rect.y + (rect.height - face.size) / 2.0f);
      add_text(surface(), face, at, to_u32(text_colour), shown.text);
    }
    if (result.focused) draw_focus_ring(rect, 8.0f, options.surface);
  }
  if (options.is_disabled) ImGui::EndDisabled();

  result.node = NodeBuilder(Role::button, name, rect)
                    .widget(id)
                    .selected(options.selected_state)
                    .selection(options.selection_kind)
                    .description(options.accessible_description)
                    .checked(options.checked_state)
                    .focused(result.focused)
                    .disabled(options.is_disabled)
                    .add();
  return result;
}

void begin_tab_list(Rect rect, std::string_view name) {
  frame_accessibility().enter(NodeBuilder(Role::tab_list, name, rect).add());
  drawing_tab_list = true;
  tab_items_drawing.clear();
  // Up and Down move between the list's items and never leave it, as a notebook's tabs do: the
  // toolkit's own move goes to the nearest control that way, which beside a short list is one of
  // the page's. Taken before the items are drawn, so they show the new focus in this frame.
  ImGuiContext& g = *GImGui;
  const auto at = std::find(tab_items_shown.begin(), tab_items_shown.end(), g.NavId);
  const ImGuiDir direction = g.NavMoveDir;
  if (at == tab_items_shown.end() || !g.NavMoveSubmitted ||
      (direction != ImGuiDir_Up && direction != ImGuiDir_Down)) {
    return;
  }
  ImGui::NavMoveRequestCancel();
  auto target = at;
  if (direction == ImGuiDir_Up && at != tab_items_shown.begin()) --target;
  if (direction == ImGuiDir_Down && at + 1 != tab_items_shown.end()) ++target;
  ImGui::SetFocusID(*target, ImGui::GetCurrentWindow());
  g.NavDisableHighlight = false;
}

void end_tab_list() {
  frame_accessibility().leave();
  drawing_tab_list = false;
  tab_items_shown = tab_items_drawing;
}

void begin_dialog(Rect rect, std::string_view name, std::string_view description) {
  frame_accessibility().enter(NodeBuilder(Role::dialog, name, rect).description(description).add());
}

void end_dialog() { frame_accessibility().leave(); }

bool draw_link(Rect rect, std::string_view text) {
  const ImGuiID id = id_of(text);
  const Press press = press_control(rect, id, true);
  if (press.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  if (press.visible && !text.empty()) {
    const Face face = face_of(FontFamily::semibold, 13.0f);
    const Fitted shown = fitted(face, text, rect.width);
    const float width = shown.width;
    const float y = rect.y + (rect.height - face.size) / 2.0f;
    ImDrawList* draw = surface();
    const ImU32 colour = to_u32(colours::accent);
    add_text(draw, face, ImVec2(rect.x, y), colour, shown.text);
    if (press.hovered) {
      // Just under the baseline, clear of most descenders' tops.
      const float baseline = y + face.font->Ascent * face.size / face.font->FontSize;
      const float underline = on_pixel_grid(baseline + 2.0f, pixels_per_point());
      draw->AddLine(ImVec2(rect.x, underline), ImVec2(rect.x + width, underline), colour, 1.0f);
    }
    if (press.focused) {
      const Rect ring = crisp(Rect{rect.x - 3.0f, y - 3.0f, width + 6.0f, face.size + 6.0f});
      draw->AddRect(vec(ring.min()), vec(ring.max()), colour, 4.0f, 0, 2.0f);
    }
  }

  NodeBuilder(Role::link, text, rect).widget(id).focused(press.focused).add();
  return press.clicked;
}

namespace {

std::string masked(std::string_view text) {
  std::string dots;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) dots += "●";
  }
  return dots;
}

}  // namespace

Interaction draw_text_field(Rect rect, std::string_view name, std::string_view hint, std::string& text,
                            bool hide_characters) {
  ImGui::PushID("quenlari-field");
  push_id(name);
  const ImGuiID id = ImGui::GetID("##edit");
  Interaction result;
  result.id = id;
  const bool had_focus = GImGui->ActiveId == id;

  fill_rect(rect, colours::white, 8.0f);

  constexpr float size = field_text_size;
  const Rect editing = rect.shrunk(12.0f, 3.0f);
  ImGui::PushFont(font(FontFamily::proportional, size));
  const float line = toolkit_size(FontFamily::proportional, size);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, std::max((editing.height - line) / 2.0f, 0.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_vec4(colours::muted));
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colours::ink));
  ImGui::PushStyleColor(ImGuiCol_NavHighlight, IM_COL32(0, 0, 0, 0));  // the border shows the focus
  ImGui::SetCursorScreenPos(vec(editing.min()));
  ImGui::SetNextItemWidth(editing.width);
  if (take_focus_request(id)) ImGui::SetKeyboardFocusHere(0);
  const std::string hint_text(hint);
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_None;
  if (hide_characters) flags |= ImGuiInputTextFlags_Password;
  result.changed = input_text_with_hint("##edit", hint_text.c_str(), text, flags);
  // The padding around the editing area belongs to the field too.
  result.hovered = ImGui::IsItemHovered() ||
                   (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(vec(rect.min()), vec(rect.max())));
  result.focused = ImGui::IsItemActive();
  result.clicked = ImGui::IsItemActivated();
  // After the field: one that takes the focus in this frame shows it in this frame.
  if (result.focused) {
    stroke_rect(rect, colours::accent, 1.8f, 8.0f);
  } else {
    stroke_rect(rect, colours::field_border, 1.0f, 8.0f);
  }
  // A single-line field gives up the focus on Enter, so ask whether it had it before.
  result.submitted = had_focus && enter_pressed();
  if (result.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  ImGui::PopStyleColor(6);
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  ImGui::PopID();
  ImGui::PopID();

  // A hidden field shows one "●" per character, so its length is heard; the hint describes
  // the field only while it is empty, as the hint itself shows only then.
  result.node = NodeBuilder(Role::text_field, name, rect)
                    .description(text.empty() ? hint : std::string_view())
                    .value(hide_characters ? masked(text) : text)
                    .protected_text(hide_characters)
                    .widget(id)
                    .focused(result.focused)
                    .add();
  if (const ImGuiInputTextState* state = ImGui::GetInputTextState(id); result.focused && state != nullptr) {
    AccessNode& node = frame_accessibility().at(result.node);
    node.caret = state->Stb.cursor;
    node.selection_start = std::min(state->Stb.select_start, state->Stb.select_end);
    node.selection_end = std::max(state->Stb.select_start, state->Stb.select_end);
  }
  return result;
}

Interaction draw_check_box(Rect rect, std::string_view text, bool& value, float size) {
  const std::string label = std::string(text) + "##quenlari-check";
  ImGui::PushFont(font(FontFamily::proportional, size));
  const ImGuiStyle& style = ImGui::GetStyle();
  const float box = ImGui::GetFontSize() + style.FramePadding.y * 2.0f;
  ImGui::SetCursorScreenPos(ImVec2(rect.x, rect.y + (rect.height - box) / 2.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colours::ink));
  Interaction result;
  result.id = ImGui::GetID(label.c_str());
  // A tab stop like the fields and buttons around it; Space toggles it once it has the focus.
  ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
  result.clicked = ImGui::Checkbox(label.c_str(), &value);
  ImGui::PopItemFlag();
  result.hovered = ImGui::IsItemHovered();
  result.focused = ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
  ImGui::PopStyleColor();
  ImGui::PopFont();

  const Rect box_rect{rect.x, rect.y + (rect.height - box) / 2.0f, box, box};
  if (result.hovered || ImGui::IsItemActive()) {
    stroke_rect(box_rect, colours::accent, active_border_width, style.FrameRounding);
  } else {
    stroke_rect(box_rect, colours::field_border, 1.0f, style.FrameRounding);
  }

  result.node =
      NodeBuilder(Role::check_box, text, rect).widget(result.id).checked(value).focused(result.focused).add();
  return result;
}

void draw_program_icon(const IconTable& icons, Rect rect, std::string_view product_id, float rotation) {
  draw_program_icon(icons.find(product_id), rect, product_id, rotation);
}

void draw_program_icon(TextureHandle texture, Rect rect, std::string_view product_id, float rotation) {
  if (place_item(rect, 0) && texture != nullptr) {
    // Whole physical pixels keep the image sharp when it is upright.
    const Rect edges = crisp(rect);
    const float x0 = edges.x;
    const float y0 = edges.y;
    const float x1 = edges.right();
    const float y1 = edges.bottom();
    const float cx = (x0 + x1) / 2.0f;
    const float cy = (y0 + y1) / 2.0f;
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    const auto turn = [&](float x, float y) {
      return ImVec2(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c);
    };
    surface()->AddImageQuad(static_cast<ImTextureID>(texture), turn(x0, y0), turn(x1, y0), turn(x1, y1),
                            turn(x0, y1));
  }
  NodeBuilder(Role::graphic, product_id, rect).add();
}

Interaction with_tooltip(const Interaction& element, std::string_view text) {
  if (element.node != no_node) frame_accessibility().at(element.node).description = std::string(text);
  if (element.hovered && !text.empty() && tooltip_due()) show_tooltip(text);
  return element;
}

void draw_brand_gradient(Rect rect) {
  if (place_item(rect, 0)) {
    const Rect edges = crisp(rect);
    surface()->AddRectFilledMultiColor(vec(edges.min()), vec(edges.max()), to_u32(brand_gradient.top_left),
                                       to_u32(brand_gradient.top_right), to_u32(brand_gradient.bottom_right),
                                       to_u32(brand_gradient.bottom_left));
  }
  NodeBuilder(Role::graphic, "", rect).add();
}

// --- the status line's parts --------------------------------------------------------------------------

void draw_spinner(Rect rect) {
  if (place_item(rect, 0)) {
    const float radius = std::min(rect.width, rect.height) / 2.0f - 2.0f;
    const float start = static_cast<float>(ImGui::GetTime()) * 2.0f * std::numbers::pi_v<float> * 0.8f;
    ImDrawList* draw = surface();
    draw->PathArcTo(vec(rect.centre()), radius, start, start + 1.5f * std::numbers::pi_v<float>, 32);
    draw->PathStroke(to_u32(colours::accent), 0, 2.5f);
  }
  NodeBuilder(Role::busy_indicator, "", rect).add();
}

void draw_progress_bar(Rect rect, float fraction, std::string_view text) {
  fraction = std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 1.0f);
  if (place_item(rect, 0)) {
    ImDrawList* draw = surface();
    const Rect edges = crisp(rect);
    const float rounding = std::min(rect.height / 2.0f, 8.0f);
    fill_rect(rect, colours::selected_fill, rounding);
    const float filled_right = rect.x + rect.width * fraction;
    if (fraction > 0.0f) {
      draw->PushClipRect(vec(edges.min()), ImVec2(filled_right, edges.bottom()), true);
      fill_rect(rect, colours::accent, rounding);
      draw->PopClipRect();
    }
    if (!text.empty()) {
      const Face face = face_of(FontFamily::proportional, 13.0f);
      const Fitted shown = fitted(face, text, rect.width - 8.0f);
      const ImVec2 at(rect.x + (rect.width - shown.width) / 2.0f, rect.y + (rect.height - face.size) / 2.0f);
      // White over the filled part, ink over the rest.
      const ImVec4 over_fill(rect.x, rect.y, filled_right, rect.bottom());
      const ImVec4 over_rest(filled_right, rect.y, rect.right(), rect.bottom());
      add_text(draw, face, at, to_u32(colours::white), shown.text, &over_fill);
      add_text(draw, face, at, to_u32(colours::ink), shown.text, &over_rest);
    }
  }
  NodeBuilder(Role::progress_bar, text, rect)
      .value(std::to_string(static_cast<int>(std::floor(fraction * 100.0f))) + " %")
      .add();
}

// --- containers ---------------------------------------------------------------------------------------

ScrollArea::ScrollArea(std::string_view identity, Rect rect, float content_height) : content_height_(content_height) {
  const std::size_t index = NodeBuilder(Role::scroll_area, identity, rect).add();

  const std::string name(identity);
  ImGui::SetCursorScreenPos(vec(rect.min()));
  ImGui::BeginChild(name.c_str(), ImVec2(rect.width, rect.height), false, ImGuiWindowFlags_NavFlattened);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  origin_ = {start.x, start.y};
  content_width_ = ImGui::GetContentRegionAvail().x;
  frame_accessibility().enter(index);
}

ScrollArea::~ScrollArea() {
  // The content's full height sets the scroll range, whatever was drawn.
  ImGui::SetCursorScreenPos(ImVec2(origin_.x, origin_.y + content_height_));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  ImGui::EndChild();
  frame_accessibility().leave();
}

void ScrollArea::scroll_into_view(Rect target) const {
  ImGui::ScrollToBringRectIntoView(ImGui::GetCurrentWindow(), im_rect(target));
}

// The face: a white field with the choice in "Inter SemiBold" 14 and a down arrow; the open list
// is the toolkit's combo popup, placed under the face at its own width (the toolkit's combo
// would make it at least as wide as the face).
DropDown::DropDown(std::string_view identity, Rect rect, std::string_view face, float popup_width,
                   float popup_max_height) {
  constexpr float inner_height = 36.0f;
  constexpr float padding = 12.0f;
  const Rect frame{rect.x, rect.y + (rect.height - inner_height) / 2.0f, rect.width, inner_height};

  push_id(identity);
  const ImGuiID id = ImGui::GetID("##drop-down");
  const ImGuiID popup_id = ImHashStr("##drop-down-list", 0, id);
  const Press press = press_control(frame, id, true);
  open_ = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
  if (press.clicked && !open_) {
    ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
    open_ = true;
  }

  if (press.visible) {
    ImDrawList* draw = surface();
    const bool active = press.hovered || open_;
    fill_rect(frame, colours::white, 8.0f);
    stroke_rect(frame, active ? colours::accent : colours::field_border, active ? active_border_width : 1.0f, 8.0f);
    const Face text_face = face_of(FontFamily::semibold, 14.0f);
    const float arrow = text_face.size * 0.5f;
    const float text_room = std::max(frame.width - 3.0f * padding - arrow, 1.0f);
    const std::string shown = fitted(text_face, face, text_room).text;
    const ImVec4 clip(frame.x, frame.y, frame.right(), frame.bottom());
    add_text(draw, text_face, ImVec2(frame.x + padding, frame.y + (frame.height - text_face.size) / 2.0f),
             to_u32(colours::ink), shown, &clip);
    ImGui::RenderArrow(draw, ImVec2(frame.right() - padding - arrow, frame.y + (frame.height - arrow) / 2.0f),
                       to_u32(colours::ink), ImGuiDir_Down, 0.5f * text_face.size / ImGui::GetFontSize());
    if (press.focused) draw_focus_ring(frame, 9.0f);
  }

  const std::size_t node = NodeBuilder(Role::combo_box, face, rect).widget(id).focused(press.focused).add();

  if (open_) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, 4.0f));  // the list's side padding
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6.0f, 6.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 2.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(popup_width, 0.0f), ImVec2(popup_width, popup_max_height));
    // The toolkit sizes the list at least as wide as this rectangle and opens it below it.
    const ImRect anchor(frame.x, frame.y, frame.x + popup_width, frame.bottom());
    open_ = ImGui::BeginComboPopup(popup_id, anchor, ImGuiComboFlags_None);
    ImGui::PopStyleVar(3);
  }
  if (!open_) {
    ImGui::PopID();
    return;
  }
  const ImVec2 at = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  frame_accessibility().enter(node);
  frame_accessibility().enter(NodeBuilder(Role::list, face, {at.x, at.y, size.x, size.y}).add());
}

bool DropDown::entry(std::string_view text, bool selected, bool enabled, std::string_view tooltip) {
  if (!open_) return false;
  const Face face = face_of(FontFamily::proportional, 13.0f);
  push_id(text);
  const ImGuiID id = ImGui::GetID("##entry");
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = face.size + 8.0f;
  bool chosen = ImGui::Selectable(
      "##entry", selected, enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled, ImVec2(0.0f, height));
  // The list opens with its highlight on the entry shown as selected.
  if (selected) ImGui::SetItemDefaultFocus();
  const ImVec2 size = ImGui::GetItemRectSize();
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  const bool focused = shows_keyboard_focus(id);
  // Space chooses through the toolkit; Enter, which this toolkit version leaves to text fields,
  // chooses too.
  if (focused && enabled && !chosen && enter_pressed()) {
    chosen = true;
    ImGui::CloseCurrentPopup();
  }
  const float room = std::max(ImGui::GetContentRegionAvail().x, size.x) - 12.0f;
  const std::string shown = fitted(face, text, std::max(room, 1.0f)).text;
  if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * ImGui::GetStyle().DisabledAlpha);
  add_text(surface(), face, ImVec2(at.x + 6.0f, at.y + (height - face.size) / 2.0f), to_u32(colours::ink), shown);
  if (!enabled) ImGui::PopStyleVar();
  ImGui::PopID();
  const bool by_keyboard = focused && GImGui->NavDisableMouseHover;
  if (hovered && !tooltip.empty() && tooltip_due(by_keyboard)) show_tooltip(tooltip);

  // The name said once: a tooltip that repeats the entry's text above its own lines is described
  // by those lines alone.
  std::string_view description = tooltip;
  if (description.starts_with(text) &&
      (description.size() == text.size() || description.substr(text.size()).starts_with('\n'))) {
    description.remove_prefix(std::min(description.size(), text.size() + 1));
  }
  NodeBuilder(Role::option, text, {at.x, at.y, size.x, size.y})
      .widget(id)
      .description(description)
      .selected(selected)
      .focused(focused)
      .disabled(!enabled)
      .add();
  return chosen && enabled;
}

DropDown::~DropDown() {
  if (!open_) return;
  frame_accessibility().leave();
  frame_accessibility().leave();
  ImGui::EndCombo();
  ImGui::PopID();
}

// --- identity and keyboard focus ----------------------------------------------------------------------

ScopedId::ScopedId(std::string_view key) { push_id(key); }
ScopedId::ScopedId(int key) { ImGui::PushID(key); }
ScopedId::~ScopedId() { ImGui::PopID(); }

void focus_next_widget() { focus_request = {std::nullopt, true, false}; }

void focus_next_widget_quietly() { focus_request = {std::nullopt, true, true}; }

void request_focus(WidgetId id) { focus_request = {id, false, false}; }

bool focus_request_waiting() { return focus_request.next || focus_request.id.has_value(); }

std::optional<WidgetId> focused_widget() {
  const ImGuiContext& g = *GImGui;
  if (g.ActiveId != 0) return g.ActiveId;
  if (g.NavId != 0) return g.NavId;
  return std::nullopt;
}

void forget_focus_request() { focus_request = {}; }

bool focus_settling() {
  const ImGuiContext& g = *GImGui;
  return g.NavMoveSubmitted || g.NavMoveForwardToNextFrame || g.NavNextActivateId != 0;
}

bool gained_keyboard_focus(WidgetId id) { return id != 0 && GImGui->NavJustMovedToId == id; }

// --- the pointer --------------------------------------------------------------------------------------

void note_pointer() {
  const ImGuiIO& io = ImGui::GetIO();
  const bool pressed = std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool down) { return down; });
  if (io.MousePos.x != pointer_rest.at.x || io.MousePos.y != pointer_rest.at.y || pressed || io.MouseWheel != 0.0f) {
    pointer_rest.at = io.MousePos;
    pointer_rest.since = ImGui::GetTime();
  }
  if (GImGui->NavId != pointer_rest.highlight) {
    pointer_rest.highlight = GImGui->NavId;
    pointer_rest.highlight_since = ImGui::GetTime();
  }
  pointer_rest.tooltip_due.reset();
}

std::optional<std::chrono::milliseconds> tooltip_wait() {
  if (!pointer_rest.tooltip_due) return std::nullopt;
  const double seconds = std::max(*pointer_rest.tooltip_due - ImGui::GetTime(), 0.0);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000.0)));
}

void forget_scroll_positions() {
  for (ImGuiWindow* window : GImGui->Windows) {
    if ((window->Flags & ImGuiWindowFlags_ChildWindow) == 0) continue;
    window->Scroll = ImVec2(0.0f, 0.0f);
    window->ScrollTarget = ImVec2(FLT_MAX, FLT_MAX);
  }
}

// --- plain shapes ---------------------------------------------------------------------------------------

void fill_rect(Rect rect, Rgb colour, float rounding) {
  const Rect edges = crisp(rect);
  surface()->AddRectFilled(vec(edges.min()), vec(edges.max()), to_u32(colour), rounding);
}

void stroke_rect(Rect rect, Rgb colour, float thickness, float rounding) {
  const Rect edges = crisp(rect);
  surface()->AddRect(vec(edges.min()), vec(edges.max()), to_u32(colour), rounding, 0, thickness);
}

// The toolkit centres a line half a point past its end points: from whole pixels, a one-point
// rule covers exactly one row or column of them. A slanted line gains nothing from the grid and
// would lose its symmetry, so it stays where it is.
void draw_line(Point from, Point to, Rgb colour, float thickness) {
  if (from.x == to.x || from.y == to.y) {
    surface()->AddLine(crisp(from), crisp(to), to_u32(colour), thickness);
  } else {
    surface()->AddLine(vec(from), vec(to), to_u32(colour), thickness);
  }
}

void fill_circle(Point centre, float radius, Rgb colour) {
  surface()->AddCircleFilled(vec(centre), radius, to_u32(colour), 0);
}

void stroke_polyline(std::span<const Point> points, Rgb colour, float thickness) {
  std::vector<ImVec2> path;
  path.reserve(points.size());
  for (const Point& p : points) path.push_back(vec(p));
  surface()->AddPolyline(path.data(), static_cast<int>(path.size()), to_u32(colour), ImDrawFlags_None, thickness);
}

}  // namespace quenlari
