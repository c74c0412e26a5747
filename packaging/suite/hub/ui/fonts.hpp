#pragma once
// The two built-in Inter fonts, baked into the toolkit's font atlas at every size the screens use.
#include <span>

struct ImFont;
struct ImGuiIO;

namespace quenlari {

enum class FontFamily {
  proportional,  // "Inter", then the toolkit's default font
  semibold,      // "Inter SemiBold", then everything of the proportional family
};

// Every text size (points) the screens draw with, in ascending order.
std::span<const float> font_sizes();

// Adds both families at every size to io.Fonts and makes proportional 13 the default font.
// pixel_scale is physical pixels per point: glyphs are rasterised at size x pixel_scale and
// io.FontGlobalScale maps them back to points, so text stays sharp on dense displays.
// The atlas still has to be built (by the renderer, or by the caller without one).
void install_fonts(ImGuiIO& io, float pixel_scale = 1.0f);

// The baked font of the family closest to `size` points. Only valid after install_fonts on
// the current context. Drawing with an explicit size (ImDrawList::AddText) scales it exactly.
ImFont* font(FontFamily family, float size);

}  // namespace quenlari
