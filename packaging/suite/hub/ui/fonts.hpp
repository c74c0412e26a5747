#pragma once
// The two built-in Inter fonts, baked into the toolkit's font atlas at every size the screens use.
#include <span>

struct ImFont;
struct ImFontAtlas;
struct ImGuiIO;

namespace quenlari {

enum class FontFamily {
  proportional,  // "Inter" (Regular)
  semibold,      // "Inter SemiBold"
};

// Every text size (points, em) the screens draw with, in ascending order.
std::span<const float> font_sizes();

// The size of the text fields' text (proportional): its face also holds the characters a person
// may type beyond those of the hub's own texts (Latin-1, the whole Cyrillic block).
constexpr float field_text_size = 14.0f;

// The toolkit's size for text of `size` points em: the font's ascent-to-descent height, which
// ImDrawList::AddText and ImFont::CalcTextSizeA take and which is the height of a line.
float toolkit_size(FontFamily family, float size);

// Adds both families at every size to io.Fonts and makes proportional 13 the default font.
// pixel_scale is physical pixels per point: glyphs are rasterised at size x pixel_scale and
// io.FontGlobalScale maps them back to points, so text stays sharp on dense displays.
// The atlas still has to be built (by the renderer, or by the caller without one).
void install_fonts(ImGuiIO& io, float pixel_scale = 1.0f);

// install_fonts in two steps, so that the slow one can run while the window opens.
// bake_fonts adds every face to `atlas` and builds it; it touches no toolkit context, so it may
// run on another thread while no context exists and no other thread calls font() or
// install_fonts. use_fonts then makes the baked fonts the current context's, on the UI thread.
void bake_fonts(ImFontAtlas& atlas, float pixel_scale);
void use_fonts(ImGuiIO& io, float pixel_scale);

// The baked font of the family closest to `size` points em. Only valid after install_fonts on
// the current context. Draw it at toolkit_size(family, size) (ImDrawList::AddText scales it
// exactly); pushed as the current font it already has that size.
ImFont* font(FontFamily family, float size);

// Inter Regular alone at the given sizes (points em) with the text fields' characters (Latin-1,
// Cyrillic, punctuation): the start-up bench's bare window, what any window of this toolkit with
// a handful of text sizes pays.
void bake_single_face(ImFontAtlas& atlas, std::span<const float> sizes);

}  // namespace quenlari
