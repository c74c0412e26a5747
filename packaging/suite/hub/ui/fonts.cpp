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

// Latin with Latin-1, Cyrillic, general punctuation (dashes, quotes, …) and the signs the
// screens print: ₽ → ↗ − ✓. Static: the atlas keeps a pointer to it.
constexpr ImWchar glyphs[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 (« » · ×)
    0x0400, 0x04FF,  // Cyrillic
    0x2010, 0x2027,  // ‐ – — ‘ ’ “ ” „ • …
    0x20BD, 0x20BD,  // ₽
    0x2116, 0x2116,  // №
    0x2190, 0x2199,  // arrows, → and ↗ among them
    0x2212, 0x2212,  // −
    0x2713, 0x2713,  // ✓
    0,
};

// What the sign-in screen draws with: its texts, fields, check box, buttons, links, status line
// and tooltips (the default font is proportional 13).
constexpr std::array<float, 3> first_screen_proportional = {13.0f, 14.0f, 15.0f};
constexpr std::array<float, 4> first_screen_semibold = {11.0f, 13.0f, 31.0f, 32.0f};

struct BakedFonts {
  std::array<ImFont*, sizes.size()> proportional{};
  std::array<ImFont*, sizes.size()> semibold{};
};
BakedFonts baked;

template <std::size_t N>
bool listed(const std::array<float, N>& list, float size) {
  for (const float s : list) {
    if (s == size) return true;
  }
  return false;
}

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
// data of every font it does not own (some 260 KB for each of the 57 Inter faces here); told it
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

ImFont* add_face(ImFontAtlas& atlas, const unsigned char* data, std::size_t data_size, float pixels,
                 float pixel_scale, bool merge, const char* name) {
  ImFontConfig cfg;
  cfg.MergeMode = merge;
  // Horizontal oversampling keeps small text crisp at sub-pixel positions; large text and dense
  // displays do not need it (and it would double the atlas).
  cfg.OversampleH = pixels <= 18.0f && pixel_scale < 2.0f ? 2 : 1;
  cfg.OversampleV = 1;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%s, %.1fpx", name, static_cast<double>(pixels));
  // The embedded arrays live as long as the program.
  return add_shared(atlas, cfg, const_cast<unsigned char*>(data), static_cast<int>(data_size), pixels, glyphs);
}

// The toolkit's own font fills any glyph Inter lacks (merging skips code points already present).
// The toolkit unpacks its built-in font on every AddFontDefault; the first copy, owned by the
// atlas, serves every later size.
class ToolkitFallback {
 public:
  void add(ImFontAtlas& atlas, float pixels) {
    ImFontConfig cfg;
    cfg.MergeMode = true;
    cfg.SizePixels = pixels;
    if (data_ == nullptr) {
      atlas.AddFontDefault(&cfg);
      data_ = atlas.ConfigData.back().FontData;
      size_ = atlas.ConfigData.back().FontDataSize;
      return;
    }
    std::snprintf(cfg.Name, sizeof cfg.Name, "ProggyClean.ttf, %.1fpx", static_cast<double>(pixels));
    add_shared(atlas, cfg, data_, size_, pixels, atlas.GetGlyphRangesDefault());
  }

 private:
  void* data_ = nullptr;
  int size_ = 0;
};

}  // namespace

std::span<const float> font_sizes() { return sizes; }

float toolkit_size(FontFamily family, float size) { return size * size_per_em(family); }

namespace {

void add_fonts(ImFontAtlas& atlas, float pixel_scale, FontSet set) {
  assert(pixel_scale > 0.0f);
  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  baked = {};
  const bool all = set == FontSet::all;
  ToolkitFallback fallback;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (!all && !listed(first_screen_proportional, sizes[i])) continue;
    const float pixels = toolkit_size(FontFamily::proportional, sizes[i]) * pixel_scale;
    baked.proportional[i] =
        add_face(atlas, embedded::inter_regular, embedded::inter_regular_size, pixels, pixel_scale, false, "Inter");
    fallback.add(atlas, pixels);
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (!all && !listed(first_screen_semibold, sizes[i])) continue;
    const float pixels = toolkit_size(FontFamily::semibold, sizes[i]) * pixel_scale;
    baked.semibold[i] = add_face(atlas, embedded::inter_semibold, embedded::inter_semibold_size, pixels, pixel_scale,
                                 false, "Inter SemiBold");
    add_face(atlas, embedded::inter_regular, embedded::inter_regular_size, pixels, pixel_scale, true, "Inter");
    fallback.add(atlas, pixels);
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

void bake_fonts(ImFontAtlas& atlas, float pixel_scale, FontSet set) {
  add_fonts(atlas, pixel_scale, set);
  build(atlas);
}

void bake_single_face(ImFontAtlas& atlas, std::span<const float> face_sizes) {
  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (const float size : face_sizes) {
    add_face(atlas, embedded::inter_regular, embedded::inter_regular_size,
             toolkit_size(FontFamily::proportional, size), 1.0f, false, "Inter");
  }
  build(atlas);
}

void use_fonts(ImGuiIO& io, float pixel_scale) {
  io.FontGlobalScale = 1.0f / pixel_scale;
  io.FontDefault = font(FontFamily::proportional, 13.0f);
}

void install_fonts(ImGuiIO& io, float pixel_scale) {
  add_fonts(*io.Fonts, pixel_scale, FontSet::all);
  use_fonts(io, pixel_scale);
}

ImFont* font(FontFamily family, float size) {
  // With only the first screen's faces baked, the nearest of those.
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
