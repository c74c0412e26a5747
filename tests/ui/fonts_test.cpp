#include "ui/fonts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/ui_harness.hpp"

namespace quenlari {
namespace {

class Fonts : public ::testing::Test {
 protected:
  testing::UiHarness ui;
};

TEST_F(Fonts, BothFamiliesAreBakedAtEverySize) {
  for (const float size : font_sizes()) {
    ImFont* regular = font(FontFamily::proportional, size);
    ImFont* strong = font(FontFamily::semibold, size);
    EXPECT_FLOAT_EQ(regular->FontSize, toolkit_size(FontFamily::proportional, size));
    EXPECT_FLOAT_EQ(strong->FontSize, toolkit_size(FontFamily::semibold, size));
    EXPECT_NE(regular, strong);
  }
  EXPECT_EQ(font(FontFamily::proportional, 12.4f), font(FontFamily::proportional, 12.5f)) << "nearest size";

  // Every size reads the same two embedded files (Regular, SemiBold), not a copy each, and the
  // atlas owns neither.
  std::set<const void*> files;
  int owned = 0;
  for (const ImFontConfig& cfg : ImGui::GetIO().Fonts->ConfigData) {
    files.insert(cfg.FontData);
    owned += cfg.FontDataOwnedByAtlas ? 1 : 0;
  }
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(owned, 0);
  EXPECT_EQ(ImGui::GetIO().FontDefault, font(FontFamily::proportional, 13.0f));
}

TEST(FontAtlas, BakedOnAnotherThreadServesAContextThatFreesIt) {
  // As the window does it: baked off the UI thread, handed to a new context, freed with it. The
  // faces share the embedded files, so the atlas must free the toolkit's own font once and never
  // the embedded data (the sanitizer builds see a wrong free). In a child process: the fonts
  // point into an atlas that is gone afterwards.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ImFontAtlas* atlas = IM_NEW(ImFontAtlas)();
        std::thread([atlas] { bake_fonts(*atlas, 2.0f); }).join();
        ImGuiContext* context = ImGui::CreateContext(atlas);
        GImGui->FontAtlasOwnedByContext = true;
        use_fonts(ImGui::GetIO(), 2.0f);
        const ImGuiIO& io = ImGui::GetIO();
        const bool served = atlas->IsBuilt() && io.FontGlobalScale == 0.5f &&
                            io.FontDefault->FontSize == toolkit_size(FontFamily::proportional, 13.0f) * 2.0f;
        ImGui::DestroyContext(context);
        std::exit(served ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Fonts, SizesAreEmSizesSoCapitalsStandAtInterCapHeight) {
  // Inter's capitals are 0.727 em tall: 22.5 pixels at 31 points, 6.9 at 9.5.
  struct Case {
    FontFamily family;
    float size;
    char32_t capital;
  };
  for (const Case c : {Case{FontFamily::semibold, 31.0f, U'В'}, Case{FontFamily::proportional, 9.5f, U'Р'},
                       Case{FontFamily::semibold, 13.0f, U'Н'}, Case{FontFamily::proportional, 14.0f, U'H'}}) {
    const ImFontGlyph* glyph = font(c.family, c.size)->FindGlyphNoFallback(static_cast<ImWchar>(c.capital));
    ASSERT_NE(glyph, nullptr);
    // The rasterised box rounds the outline outwards to whole pixels: at most one more.
    EXPECT_GE(glyph->Y1 - glyph->Y0, std::floor(0.727f * c.size)) << c.size;
    EXPECT_LE(glyph->Y1 - glyph->Y0, std::ceil(0.727f * c.size) + 1.0f) << c.size;
  }
  EXPECT_NEAR(toolkit_size(FontFamily::proportional, 31.0f), 31.0f * 1.21f, 0.05f) << "ascent to descent";
}

TEST_F(Fonts, EveryFaceHoldsTheHubsCharactersAndTheFieldsWhatPeopleType) {
  // Every character here must come from Inter itself (no fallback sign), in both families.
  const char32_t hub_texts[] = {U'A', U'z', U'~', U'А', U'я', U'Ё', U'ё', U'₽', U'−',     U'–',
                                U'—', U'→', U'↗', U'«', U'»', U'·', U'×', U'…', U'\u00A0'};
  // What a person may type or paste into a field beyond them.
  const char32_t typed[] = {U'é', U'ß', U'ї', U'Ґ', U'ў', U'„', U'“', U'’', U'№'};
  const auto baked = [](ImFont* face, char32_t c) {
    const ImFontGlyph* glyph = face->FindGlyphNoFallback(static_cast<ImWchar>(c));
    return glyph != nullptr && (glyph->Visible || c == U' ' || c == U'\u00A0');
  };
  for (const FontFamily family : {FontFamily::proportional, FontFamily::semibold}) {
    for (const float size : font_sizes()) {
      for (const char32_t c : hub_texts) {
        EXPECT_TRUE(baked(font(family, size), c)) << static_cast<unsigned>(c) << " at " << size;
      }
    }
  }
  for (const char32_t c : typed) {
    EXPECT_TRUE(baked(font(FontFamily::proportional, field_text_size), c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace quenlari
