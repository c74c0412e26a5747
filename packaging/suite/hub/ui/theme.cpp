#include "ui/theme.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

namespace quenlari {

namespace {

std::uint8_t mix_channel(std::uint8_t from, std::uint8_t to, float amount) {
  const float value = static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * amount;
  return static_cast<std::uint8_t>(std::lround(std::fmin(255.0f, std::fmax(0.0f, value))));
}

double linear_channel(std::uint8_t channel) {
  const double c = static_cast<double>(channel) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgb colour) {
  return 0.2126 * linear_channel(colour.r) + 0.7152 * linear_channel(colour.g) + 0.0722 * linear_channel(colour.b);
}

}  // namespace

double contrast_ratio(Rgb a, Rgb b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb focus_ring_colour(Surface surface) { return surface == Surface::gradient ? colours::blush : colours::accent; }

Rgb mix(Rgb from, Rgb to, float amount) {
  return {mix_channel(from.r, to.r, amount), mix_channel(from.g, to.g, amount), mix_channel(from.b, to.b, amount)};
}

Rgb hover_fill(Rgb fill) { return mix(fill, fill == colours::accent ? colours::ink : colours::accent, 0.09f); }

ImVec4 to_vec4(Rgb colour) {
  return {static_cast<float>(colour.r) / 255.0f, static_cast<float>(colour.g) / 255.0f,
          static_cast<float>(colour.b) / 255.0f, 1.0f};
}

ImU32 to_u32(Rgb colour) { return ImGui::GetColorU32(to_vec4(colour)); }

void install_theme(ImGuiStyle& style) {
  ImGui::StyleColorsLight(&style);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = to_vec4(colours::ink);
  c[ImGuiCol_TextSelectedBg] = to_vec4(colours::selected_fill);
  c[ImGuiCol_WindowBg] = to_vec4(colours::window_fill);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = to_vec4(colours::white);
  c[ImGuiCol_Border] = to_vec4(colours::rule);
  c[ImGuiCol_FrameBg] = to_vec4(colours::white);
  c[ImGuiCol_FrameBgHovered] = to_vec4(colours::white);
  c[ImGuiCol_FrameBgActive] = to_vec4(colours::white);
  c[ImGuiCol_CheckMark] = to_vec4(colours::accent);
  c[ImGuiCol_PlotHistogram] = to_vec4(colours::accent);
  c[ImGuiCol_PlotHistogramHovered] = to_vec4(colours::accent);
  c[ImGuiCol_Header] = to_vec4(colours::selected_fill);
  c[ImGuiCol_HeaderHovered] = to_vec4(mix(colours::selected_fill, colours::accent, 0.09f));
  c[ImGuiCol_HeaderActive] = to_vec4(colours::selected_fill);
  c[ImGuiCol_Button] = to_vec4(colours::white);
  c[ImGuiCol_ButtonHovered] = to_vec4(hover_fill(colours::white));
  c[ImGuiCol_ButtonActive] = to_vec4(hover_fill(colours::white));
  c[ImGuiCol_NavHighlight] = to_vec4(colours::accent);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  style.ItemSpacing = ImVec2(0.0f, 0.0f);
  style.ItemInnerSpacing = ImVec2(6.0f, 4.0f);
  style.FramePadding = ImVec2(6.0f, 4.0f);
  style.WindowPadding = ImVec2(0.0f, 0.0f);
  style.WindowBorderSize = 0.0f;
  style.ChildBorderSize = 0.0f;
  style.PopupBorderSize = 1.0f;
  style.PopupRounding = 8.0f;
  style.FrameRounding = 5.0f;
  style.GrabRounding = 4.0f;
  style.ScrollbarRounding = 6.0f;
  style.ScrollbarSize = 10.0f;
  style.WindowRounding = 0.0f;
  style.ChildRounding = 0.0f;
}

}  // namespace quenlari
