#include "ui/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/fonts.hpp"
#include "ui/theme.hpp"

namespace quenlari {

namespace {

constexpr std::string_view ellipsis = "…";

ImVec2 vec(Point p) { return {p.x, p.y}; }
ImRect im_rect(Rect r) { return {r.x, r.y, r.right(), r.bottom()}; }
const char* end_of(std::string_view text) { return text.data() + text.size(); }

ImDrawList* surface() { return ImGui::GetWindowDrawList(); }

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

// Width of a single line of text at `size` points.
float text_width(ImFont* face, float size, std::string_view text) {
  if (text.empty()) return 0.0f;
  return face->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), end_of(text)).x;
}

// The longest start of `text` that, followed by "…", fits `width`; the whole text if it fits.
std::string fitted(ImFont* face, float size, std::string_view text, float width) {
  if (text_width(face, size, text) <= width) return std::string(text);
  const float room = width - text_width(face, size, ellipsis);
  const float scale = size / face->FontSize;
  float used = 0.0f;
  const char* cut = text.data();
  for (const char* p = text.data(); p < end_of(text);) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, p, end_of(text));
    if (length <= 0) break;
    used += face->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
    if (used > room) break;
    p += length;
    cut = p;
  }
  std::string out(text.data(), cut);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + std::string(ellipsis);
}

// Reserves the rectangle as one item of the current window. True when it is visible.
bool place_item(Rect rect, ImGuiID id, ImGuiItemFlags flags = 0) {
  ImGui::SetCursorScreenPos(vec(rect.min()));
  const ImRect bb = im_rect(rect);
  ImGui::ItemSize(bb.GetSize());
  return ImGui::ItemAdd(bb, id, nullptr, flags);
}

// Keyboard focus asked for by the application, honoured by the widget it names.
struct FocusRequest {
  std::optional<ImGuiID> id;
  bool next = false;
};
FocusRequest focus_request;

bool take_focus_request(ImGuiID id) {
  if (focus_request.next || focus_request.id == id) {
    focus_request = {};
    return true;
  }
  return false;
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

// Gives a button-like item keyboard focus, as the toolkit does for tabbing.
void focus_item(ImGuiID id) {
  ImGuiContext& g = *GImGui;
  ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
  g.NavDisableHighlight = false;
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
  if (focusable &&
      (take_focus_request(id) || (GImGui->LastItemData.StatusFlags & ImGuiItemStatusFlags_FocusedByTabbing))) {
    focus_item(id);
  }
  press.clicked = ImGui::ButtonBehavior(im_rect(rect), id, &press.hovered, &press.held);
  press.focused = shows_keyboard_focus(id);
  if (press.focused && enter_pressed()) press.clicked = true;
  return press;
}

// A tooltip at the pointer with `text` wrapped at 360 points.
void show_tooltip(std::string_view text) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 6.0f));
  ImGui::BeginTooltip();
  ImGui::PushFont(font(FontFamily::proportional, 13.0f));
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(text.data(), end_of(text));
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}

Interaction text_node(Rect rect, std::string_view text, Role role) {
  Interaction result;
  result.hovered = ImGui::IsItemHovered();
  AccessNode node;
  node.role = role;
  node.label = std::string(text);
  node.rect = rect;
  result.node = frame_accessibility().add(std::move(node));
  return result;
}

enum class Align { left, centre };

Interaction single_line(Rect rect, std::string_view text, bool strong, Rgb colour, float size, Align align,
                        Role role) {
  const bool visible = place_item(rect, 0);
  if (visible && !text.empty()) {
    ImFont* face = font(family_of(strong), size);
    const std::string shown = fitted(face, size, text, rect.width);
    const float width = text_width(face, size, shown);
    const float x = align == Align::centre ? rect.x + (rect.width - width) / 2.0f : rect.x;
    const float y = rect.y + (rect.height - size) / 2.0f;
    const ImVec4 clip(rect.x, rect.y, rect.right(), rect.bottom());
    surface()->AddText(face, size, ImVec2(x, y), to_u32(colour), shown.data(), end_of(shown), 0.0f, &clip);
  }
  return text_node(rect, text, role);
}

void draw_wrapped(Rect rect, std::string_view text, Rgb colour, float size) {
  if (text.empty()) return;
  ImFont* face = font(FontFamily::proportional, size);
  const ImVec4 clip(rect.x, rect.y, rect.right(), rect.bottom());
  surface()->AddText(face, size, vec(rect.min()), to_u32(colour), text.data(), end_of(text), rect.width, &clip);
}

}  // namespace

// --- texts ----------------------------------------------------------------------------------------

Interaction draw_label(Rect rect, std::string_view text, bool strong, Rgb colour, float size) {
  return single_line(rect, text, strong, colour, size, Align::left, Role::text);
}

Interaction draw_centred_label(Rect rect, std::string_view text, bool strong, Rgb colour, float size) {
  return single_line(rect, text, strong, colour, size, Align::centre, Role::text);
}

void draw_heading(Rect rect, std::string_view text, Rgb colour, float size) {
  single_line(rect, text, true, colour, size, Align::left, Role::heading);
}

Interaction draw_wrapped_text(Rect rect, std::string_view text, Rgb colour, float size) {
  if (place_item(rect, 0)) draw_wrapped(rect, text, colour, size);
  return text_node(rect, text, Role::text);
}

void draw_notice_text(Rect rect, std::string_view text, bool is_error) {
  const Interaction shown = draw_wrapped_text(rect, text, is_error ? colours::accent : colours::success, 13.0f);
  frame_accessibility().at(shown.node).live = is_error ? LiveRegion::assertive : LiveRegion::polite;
}

// --- controls --------------------------------------------------------------------------------------

Interaction draw_button(Rect rect, std::string_view text, Rgb fill, Rgb text_colour, const ButtonOptions& options) {
  const std::string_view name = options.accessible_label.empty() ? text : options.accessible_label;
  const ImGuiID id = id_of(name);
  if (options.is_disabled) ImGui::BeginDisabled();

  const Press press = press_control(rect, id, !options.is_disabled);
  Interaction result;
  result.id = id;
  result.clicked = press.clicked;
  result.hovered = press.hovered;
  result.focused = press.focused;

  if (press.visible) {
    ImDrawList* draw = surface();
    const ImVec2 min = vec(rect.min());
    const ImVec2 max = vec(rect.max());
    constexpr float rounding = 7.0f;
    draw->AddRectFilled(min, max, to_u32(result.hovered ? hover_fill(fill) : fill), rounding);
    if (result.hovered || press.held) {
      draw->AddRect(min, max, to_u32(colours::accent), rounding, 0, 1.4f);
    } else if (fill == colours::white) {
      draw->AddRect(min, max, to_u32(colours::button_border), rounding, 0, 1.0f);
    }
    if (!text.empty()) {
      constexpr float size = 13.0f;
      ImFont* face = font(FontFamily::semibold, size);
      const std::string shown = fitted(face, size, text, std::max(rect.width - 12.0f, 1.0f));
      const float width = text_width(face, size, shown);
      const ImVec2 at(rect.x + (rect.width - width) / 2.0f, rect.y + (rect.height - size) / 2.0f);
      draw->AddText(face, size, at, to_u32(text_colour), shown.data(), end_of(shown));
    }
    if (result.focused) {
      draw->AddRect(vec(rect.grown(2.0f).min()), vec(rect.grown(2.0f).max()), to_u32(colours::accent), 8.0f, 0,
                    2.0f);
    }
  }
  if (options.is_disabled) ImGui::EndDisabled();

  AccessNode node;
  node.role = Role::button;
  node.label = std::string(name);
  node.widget = id;
  node.rect = rect;
  node.selected = options.selected_state;
  node.checked = options.checked_state;
  node.focused = result.focused;
  node.disabled = options.is_disabled;
  result.node = frame_accessibility().add(std::move(node));
  return result;
}

bool draw_link(Rect rect, std::string_view text) {
  const ImGuiID id = id_of(text);
  const Press press = press_control(rect, id, true);
  if (press.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  if (press.visible && !text.empty()) {
    constexpr float size = 13.0f;
    ImFont* face = font(FontFamily::semibold, size);
    const std::string shown = fitted(face, size, text, rect.width);
    const float width = text_width(face, size, shown);
    const float y = rect.y + (rect.height - size) / 2.0f;
    ImDrawList* draw = surface();
    const ImU32 colour = to_u32(colours::accent);
    draw->AddText(face, size, ImVec2(rect.x, y), colour, shown.data(), end_of(shown));
    if (press.hovered) {
      const float underline = std::round(y + size + 1.0f);
      draw->AddLine(ImVec2(rect.x, underline), ImVec2(rect.x + width, underline), colour, 1.0f);
    }
    if (press.focused) {
      const Rect ring{rect.x - 3.0f, y - 3.0f, width + 6.0f, size + 6.0f};
      draw->AddRect(vec(ring.min()), vec(ring.max()), colour, 4.0f, 0, 2.0f);
    }
  }

  AccessNode node;
  node.role = Role::link;
  node.label = std::string(text);
  node.widget = id;
  node.rect = rect;
  node.focused = press.focused;
  frame_accessibility().add(std::move(node));
  return press.clicked;
}

Interaction draw_text_field(Rect rect, std::string_view name, std::string_view hint, std::string& text,
                            bool hide_characters) {
  ImGui::PushID("quenlari-field");
  push_id(name);
  const ImGuiID id = ImGui::GetID("##edit");
  Interaction result;
  result.id = id;
  const bool had_focus = GImGui->ActiveId == id;

  ImDrawList* draw = surface();
  draw->AddRectFilled(vec(rect.min()), vec(rect.max()), to_u32(colours::white), 8.0f);
  if (had_focus) {
    draw->AddRect(vec(rect.min()), vec(rect.max()), to_u32(colours::accent), 8.0f, 0, 1.8f);
  } else {
    draw->AddRect(vec(rect.min()), vec(rect.max()), to_u32(colours::field_border), 8.0f, 0, 1.0f);
  }

  constexpr float size = 14.0f;
  const Rect editing = rect.shrunk(12.0f, 3.0f);
  ImGui::PushFont(font(FontFamily::proportional, size));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, std::max((editing.height - size) / 2.0f, 0.0f)));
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
  result.changed = ImGui::InputTextWithHint("##edit", hint_text.c_str(), &text, flags);
  // The padding around the editing area belongs to the field too.
  result.hovered = ImGui::IsItemHovered() ||
                   (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(vec(rect.min()), vec(rect.max())));
  result.focused = ImGui::IsItemActive();
  result.clicked = ImGui::IsItemActivated();
  // A single-line field gives up the focus on Enter, so ask whether it had it before.
  result.submitted = had_focus && enter_pressed();
  if (result.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  ImGui::PopStyleColor(6);
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  ImGui::PopID();
  ImGui::PopID();

  AccessNode node;
  node.role = Role::text_field;
  node.label = std::string(name);
  node.description = std::string(hint);
  node.value = hide_characters ? std::string() : text;
  node.protected_text = hide_characters;
  node.widget = id;
  node.rect = rect;
  node.focused = result.focused;
  result.node = frame_accessibility().add(std::move(node));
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
  result.clicked = ImGui::Checkbox(label.c_str(), &value);
  result.hovered = ImGui::IsItemHovered();
  result.focused = ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
  ImGui::PopStyleColor();
  ImGui::PopFont();

  const ImVec2 box_min(rect.x, rect.y + (rect.height - box) / 2.0f);
  const ImVec2 box_max(box_min.x + box, box_min.y + box);
  if (result.hovered || ImGui::IsItemActive()) {
    surface()->AddRect(box_min, box_max, to_u32(colours::accent), style.FrameRounding, 0, active_border_width);
  } else {
    surface()->AddRect(box_min, box_max, to_u32(colours::field_border), style.FrameRounding, 0, 1.0f);
  }

  AccessNode node;
  node.role = Role::check_box;
  node.label = std::string(text);
  node.widget = result.id;
  node.rect = rect;
  node.checked = value;
  node.focused = result.focused;
  result.node = frame_accessibility().add(std::move(node));
  return result;
}

void draw_program_icon(const IconTable& icons, Rect rect, std::string_view product_id, float rotation) {
  draw_program_icon(icons.find(product_id), rect, product_id, rotation);
}

void draw_program_icon(TextureHandle texture, Rect rect, std::string_view product_id, float rotation) {
  if (place_item(rect, 0) && texture != nullptr) {
    // Whole physical pixels keep the image sharp when it is upright.
    const float scale = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const auto snap = [scale](float v) { return std::round(v * scale) / scale; };
    const float x0 = snap(rect.x);
    const float y0 = snap(rect.y);
    const float x1 = snap(rect.right());
    const float y1 = snap(rect.bottom());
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
  AccessNode node;
  node.role = Role::image;
  node.label = std::string(product_id);
  node.rect = rect;
  frame_accessibility().add(std::move(node));
}

Interaction with_tooltip(const Interaction& element, std::string_view text) {
  if (element.node != no_node) frame_accessibility().at(element.node).description = std::string(text);
  if (element.hovered && !text.empty()) show_tooltip(text);
  return element;
}

void draw_brand_gradient(Rect rect) {
  if (place_item(rect, 0)) {
    surface()->AddRectFilledMultiColor(vec(rect.min()), vec(rect.max()), to_u32(brand_gradient.top_left),
                                       to_u32(brand_gradient.top_right), to_u32(brand_gradient.bottom_right),
                                       to_u32(brand_gradient.bottom_left));
  }
  AccessNode node;
  node.role = Role::graphic;
  node.rect = rect;
  frame_accessibility().add(std::move(node));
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
  AccessNode node;
  node.role = Role::busy_indicator;
  node.rect = rect;
  frame_accessibility().add(std::move(node));
}

void draw_progress_bar(Rect rect, float fraction, std::string_view text) {
  fraction = std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 1.0f);
  if (place_item(rect, 0)) {
    ImDrawList* draw = surface();
    const float rounding = std::min(rect.height / 2.0f, 8.0f);
    draw->AddRectFilled(vec(rect.min()), vec(rect.max()), to_u32(colours::selected_fill), rounding);
    const float filled_right = rect.x + rect.width * fraction;
    if (fraction > 0.0f) {
      draw->PushClipRect(vec(rect.min()), ImVec2(filled_right, rect.bottom()), true);
      draw->AddRectFilled(vec(rect.min()), vec(rect.max()), to_u32(colours::accent), rounding);
      draw->PopClipRect();
    }
    if (!text.empty()) {
      constexpr float size = 13.0f;
      ImFont* face = font(FontFamily::proportional, size);
      const std::string shown = fitted(face, size, text, rect.width - 8.0f);
      const float width = text_width(face, size, shown);
      const ImVec2 at(rect.x + (rect.width - width) / 2.0f, rect.y + (rect.height - size) / 2.0f);
      // White over the filled part, ink over the rest.
      const ImVec4 over_fill(rect.x, rect.y, filled_right, rect.bottom());
      const ImVec4 over_rest(filled_right, rect.y, rect.right(), rect.bottom());
      draw->AddText(face, size, at, to_u32(colours::white), shown.data(), end_of(shown), 0.0f, &over_fill);
      draw->AddText(face, size, at, to_u32(colours::ink), shown.data(), end_of(shown), 0.0f, &over_rest);
    }
  }
  AccessNode node;
  node.role = Role::progress_bar;
  node.label = std::string(text);
  node.value = std::to_string(static_cast<int>(std::floor(fraction * 100.0f))) + " %";
  node.rect = rect;
  frame_accessibility().add(std::move(node));
}

// --- containers ---------------------------------------------------------------------------------------

ScrollArea::ScrollArea(std::string_view identity, Rect rect, float content_height) : content_height_(content_height) {
  AccessNode node;
  node.role = Role::scroll_area;
  node.label = std::string(identity);
  node.rect = rect;
  const std::size_t index = frame_accessibility().add(std::move(node));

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

DropDown::DropDown(std::string_view identity, Rect rect, std::string_view face, float popup_width,
                   float popup_max_height) {
  constexpr float size = 14.0f;
  constexpr float inner_height = 36.0f;
  const ImRect frame(rect.x, rect.y + (rect.height - inner_height) / 2.0f, rect.right(),
                     rect.y + (rect.height + inner_height) / 2.0f);
  ImDrawList* parent_surface = surface();
  const bool hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(frame.Min, frame.Max);

  push_id(identity);
  // No visible label (the face is the preview text) and one identity whatever the face shows.
  const std::string face_text = "##drop-down";
  ImGui::PushFont(font(FontFamily::semibold, size));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, (inner_height - size) / 2.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6.0f, 6.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 2.0f));
  ImGui::PushStyleColor(ImGuiCol_Button, to_vec4(colours::white));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_vec4(colours::white));
  ImGui::SetCursorScreenPos(frame.Min);
  ImGui::SetNextItemWidth(frame.GetWidth());
  ImGui::SetNextWindowSizeConstraints(ImVec2(popup_width, 0.0f), ImVec2(popup_width, popup_max_height));
  const ImGuiID id = ImGui::GetID(face_text.c_str());
  open_ = ImGui::BeginCombo(face_text.c_str(), std::string(face).c_str(), ImGuiComboFlags_HeightLargest);
  parent_surface->AddRect(frame.Min, frame.Max, to_u32(hovered || open_ ? colours::accent : colours::field_border),
                          8.0f, 0, hovered || open_ ? active_border_width : 1.0f);

  AccessNode node;
  node.role = Role::combo_box;
  node.label = std::string(face);
  node.widget = id;
  node.rect = rect;
  node.focused = shows_keyboard_focus(id);
  node_ = frame_accessibility().add(std::move(node));
  if (open_) {
    ImGui::PushFont(font(FontFamily::proportional, 13.0f));
    frame_accessibility().enter(node_);
  } else {
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    ImGui::PopFont();
    ImGui::PopID();
  }
}

bool DropDown::entry(std::string_view text, bool selected, bool enabled, std::string_view tooltip) {
  if (!open_) return false;
  const std::string label(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImGuiID id = ImGui::GetID(label.c_str());
  const bool chosen =
      ImGui::Selectable(label.c_str(), selected, enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled);
  const ImVec2 size = ImGui::GetItemRectSize();
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  // The open list's font is the tooltip's already.
  if (hovered && !tooltip.empty()) show_tooltip(tooltip);
  AccessNode node;
  node.role = Role::option;
  node.label = label;
  node.widget = id;
  node.description = std::string(tooltip);
  node.rect = {at.x, at.y, size.x, size.y};
  node.selected = selected;
  node.disabled = !enabled;
  frame_accessibility().add(std::move(node));
  return chosen && enabled;
}

DropDown::~DropDown() {
  if (!open_) return;
  frame_accessibility().leave();
  ImGui::PopFont();
  ImGui::EndCombo();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  ImGui::PopFont();
  ImGui::PopID();
}

// --- identity and keyboard focus ----------------------------------------------------------------------

ScopedId::ScopedId(std::string_view key) { push_id(key); }
ScopedId::ScopedId(int key) { ImGui::PushID(key); }
ScopedId::~ScopedId() { ImGui::PopID(); }

void focus_next_widget() { focus_request = {std::nullopt, true}; }

void request_focus(WidgetId id) { focus_request = {id, false}; }

std::optional<WidgetId> focused_widget() {
  const ImGuiContext& g = *GImGui;
  if (g.ActiveId != 0) return g.ActiveId;
  if (g.NavId != 0) return g.NavId;
  return std::nullopt;
}

void forget_focus_request() { focus_request = {}; }

// --- plain shapes ---------------------------------------------------------------------------------------

void fill_rect(Rect rect, Rgb colour, float rounding) {
  surface()->AddRectFilled(vec(rect.min()), vec(rect.max()), to_u32(colour), rounding);
}

void stroke_rect(Rect rect, Rgb colour, float thickness, float rounding) {
  surface()->AddRect(vec(rect.min()), vec(rect.max()), to_u32(colour), rounding, 0, thickness);
}

void draw_line(Point from, Point to, Rgb colour, float thickness) {
  surface()->AddLine(vec(from), vec(to), to_u32(colour), thickness);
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
