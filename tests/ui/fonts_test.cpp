#include "ui/fonts.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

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
    EXPECT_EQ(regular->FontSize, size);
    EXPECT_EQ(strong->FontSize, size);
    EXPECT_NE(regular, strong);
  }
  EXPECT_EQ(font(FontFamily::proportional, 12.4f), font(FontFamily::proportional, 12.5f)) << "nearest size";
  EXPECT_EQ(ImGui::GetIO().FontDefault, font(FontFamily::proportional, 13.0f));
}

TEST_F(Fonts, CyrillicAndTheSignsTheScreensPrintAreInInter) {
  // Every character here must come from Inter itself, in both families.
  const char32_t wanted[] = {U'А', U'я', U'Ё', U'ё', U'₽', U'−', U'–', U'—', U'→', U'↗',
                             U'«', U'»', U'·', U'×', U'…', U'✓', U'№', U'„', U'“'};
  for (const FontFamily family : {FontFamily::proportional, FontFamily::semibold}) {
    ImFont* face = font(family, 13.0f);
    for (const char32_t c : wanted) {
      const ImFontGlyph* glyph = face->FindGlyphNoFallback(static_cast<ImWchar>(c));
      ASSERT_NE(glyph, nullptr) << static_cast<unsigned>(c);
      EXPECT_TRUE(glyph->Visible) << static_cast<unsigned>(c);
    }
  }
}

}  // namespace
}  // namespace quenlari
