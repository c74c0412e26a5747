#include "ui/fonts.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>

#include <imgui.h>

#include "embedded_files.hpp"
#include "ui/font_metrics.hpp"

// Inter, the open-source typeface under the SIL Open Font License 1.1, from Debian 12's
// fonts-inter. The package calls itself 4.0~beta7, but the Regular and SemiBold files it ships
// are Inter 3.019 by their own name table (the "Version 3.019" string); those are built in.

namespace quenlari {

namespace {

constexpr std::array<float, 19> sizes = {9.5f,  10.0f, 11.0f, 12.0f, 12.5f, 13.0f, 14.0f, 15.0f, 19.0f, 21.0f,
                                         22.0f, 23.0f, 24.0f, 26.0f, 27.0f, 29.0f, 31.0f, 32.0f, 37.0f};

// Rasterising takes most of the start-up's baking, in proportion to the glyphs baked, so each
// face holds what it draws and no more. Static: the atlas keeps pointers to these lists.
// The hub's own texts, the built-in catalogue and the service's versions and logins: ASCII, the
// Russian alphabet, the no-break space and the signs the screens print.
constexpr ImWchar hub_glyphs[] = {
    0x0020, 0x007E,  // ASCII
    0x00A0, 0x00A0,  // no-break space
    0x00AB, 0x00AB,  // «
    0x00B7, 0x00B7,  // ·
    0x00BB, 0x00BB,  // »
    0x00D7, 0x00D7,  // ×
    0x0401, 0x0401,  // Ё
    0x0410, 0x044F,  // А–я
    0x0451, 0x0451,  // ё
    0x2013, 0x2014,  // – —
    0x2026, 0x2026,  // …
    0x20BD, 0x20BD,  // ₽
    0x2192, 0x2192,  // →
    0x2197, 0x2197,  // ↗
    0x2212, 0x2212,  // −
    0,
};

// The text fields' face shows what a person types or pastes as well (a password shown, a search
// text): Latin-1, the whole Cyrillic block and general punctuation.
constexpr ImWchar typed_glyphs[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0400, 0x04FF,  // Cyrillic
    0x2010, 0x2027,  // ‐ – — ‘ ’ “ ” „ • …
    0x20BD, 0x20BD,  // ₽
    0x2116, 0x2116,  // №
    0x2192, 0x2192,  // →
    0x2197, 0x2197,  // ↗
    0x2212, 0x2212,  // −
    0,
};

struct BakedFonts {
  std::array<ImFont*, sizes.size()> proportional{};
  std::array<ImFont*, sizes.size()> semibold{};
};
BakedFonts baked;

float per_em(const unsigned char* data, std::size_t size) {
  const std::optional<float> ratio = toolkit_size_per_em({data, size});
  assert(ratio && "the embedded fonts are OpenType files");
  return ratio.value_or(1.0f);
}

// Read once from each font's own tables.
float size_per_em(FontFamily family) {
  static const float regular = per_em(embedded::inter_regular, embedded::inter_regular_size);
  static const float semibold = per_em(embedded::inter_semibold, embedded::inter_semibold_size);
  return family == FontFamily::semibold ? semibold : regular;
}

// Adds a font whose data outlives the atlas without copying it. This toolkit version copies the
// data of every font it does not own (some 260 KB for each of the 38 Inter faces here); told it
// owns the data it keeps the pointer, and told otherwise afterwards it never frees it.
ImFont* add_shared(ImFontAtlas& atlas, ImFontConfig cfg, void* data, int data_size, float pixels,
                   const ImWchar* ranges) {
  cfg.FontData = data;
  cfg.FontDataSize = data_size;
  cfg.FontDataOwnedByAtlas = true;
  cfg.SizePixels = pixels;
  cfg.GlyphRanges = ranges;
  ImFont* added = atlas.AddFont(&cfg);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return added;
}

ImFont* add_face(ImFontAtlas& atlas, FontFamily family, float pixels, float pixel_scale, const ImWchar* ranges) {
  const bool semibold = family == FontFamily::semibold;
  ImFontConfig cfg;
  // Horizontal oversampling keeps small text crisp at sub-pixel positions; large text and dense
  // displays do not need it (and it would double the atlas).
  cfg.OversampleH = pixels <= 18.0f && pixel_scale < 2.0f ? 2 : 1;
  cfg.OversampleV = 1;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%s, %.1fpx", semibold ? "Inter SemiBold" : "Inter",
                static_cast<double>(pixels));
  // The embedded arrays live as long as the program.
  const unsigned char* data = semibold ? embedded::inter_semibold : embedded::inter_regular;
  const std::size_t size = semibold ? embedded::inter_semibold_size : embedded::inter_regular_size;
  return add_shared(atlas, cfg, const_cast<unsigned char*>(data), static_cast<int>(size), pixels, ranges);
}

}  // namespace

std::span<const float> font_sizes() { return sizes; }

float toolkit_size(FontFamily family, float size) { return size * size_per_em(family); }

namespace {

// Both families hold every glyph of both lists, so neither needs another font merged in; a
// character outside them is drawn as the toolkit's fallback sign.
void add_fonts(ImFontAtlas& atlas, float pixel_scale) {
  assert(pixel_scale > 0.0f);
  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  baked = {};
  for (const FontFamily family : {FontFamily::proportional, FontFamily::semibold}) {
    auto& faces = family == FontFamily::semibold ? baked.semibold : baked.proportional;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const bool typed = family == FontFamily::proportional && sizes[i] == field_text_size;
      faces[i] = add_face(atlas, family, toolkit_size(family, sizes[i]) * pixel_scale, pixel_scale,
                          typed ? typed_glyphs : hub_glyphs);
    }
  }
}

// The renderer uploads the RGBA form; made here, it is ready when the renderer asks.
void build(ImFontAtlas& atlas) {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
}

}  // namespace

void bake_fonts(ImFontAtlas& atlas, float pixel_scale) {
  add_fonts(atlas, pixel_scale);
  build(atlas);
}

void bake_single_face(ImFontAtlas& atlas, std::span<const float> face_sizes) {
  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (const float size : face_sizes) {
    add_face(atlas, FontFamily::proportional, toolkit_size(FontFamily::proportional, size), 1.0f, typed_glyphs);
  }
  build(atlas);
}

void use_fonts(ImGuiIO& io, float pixel_scale) {
  io.FontGlobalScale = 1.0f / pixel_scale;
  io.FontDefault = font(FontFamily::proportional, 13.0f);
}

void install_fonts(ImGuiIO& io, float pixel_scale) {
  add_fonts(*io.Fonts, pixel_scale);
  use_fonts(io, pixel_scale);
}

ImFont* font(FontFamily family, float size) {
  const auto& faces = family == FontFamily::semibold ? baked.semibold : baked.proportional;
  ImFont* found = nullptr;
  float distance = 0.0f;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (faces[i] == nullptr) continue;
    if (found == nullptr || std::fabs(sizes[i] - size) < distance) {
      found = faces[i];
      distance = std::fabs(sizes[i] - size);
    }
  }
  assert(found != nullptr && "install_fonts first");
  return found;
}

}  // namespace quenlari
