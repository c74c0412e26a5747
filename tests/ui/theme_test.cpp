#include "ui/theme.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include "support/ui_harness.hpp"

namespace quenlari {
namespace {

TEST(Theme, HoverMixesNinePercentInGammaSpace) {
  // White towards accent #7E2845: 255 − 0.09 × (255 − 126) = 243.39 → 243, and so on.
  EXPECT_EQ(hover_fill(colours::white), Rgb::from_hex(0xF3ECEE));
  EXPECT_EQ(hover_fill(colours::panel_fill), mix(colours::panel_fill, colours::accent, 0.09f));
  // An accent fill darkens towards ink #231922 instead.
  EXPECT_EQ(hover_fill(colours::accent), Rgb::from_hex(0x762742));
}

TEST(Theme, MixEndsAtBothColours) {
  EXPECT_EQ(mix(colours::ink, colours::white, 0.0f), colours::ink);
  EXPECT_EQ(mix(colours::ink, colours::white, 1.0f), colours::white);
}

TEST(Theme, ContrastRatioFollowsRelativeLuminance) {
  EXPECT_NEAR(contrast_ratio(colours::white, Rgb::from_hex(0x000000)), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio(colours::accent, colours::accent), 1.0, 1e-9);
  EXPECT_NEAR(contrast_ratio(colours::white, Rgb::from_hex(0x767676)), 4.54, 0.01);  // the known 4.5 grey
}

// The focus ring must stand out (3 : 1) from every fill it is drawn on: the light surfaces and
// each corner of the brand gradient, whose middle once hid an accent ring (about 1.6 : 1).
TEST(Theme, FocusRingStandsOutOnEverySurface) {
  for (const Rgb light :
       {colours::window_fill, colours::panel_fill, colours::white, colours::selected_fill, colours::blush}) {
    EXPECT_GE(contrast_ratio(focus_ring_colour(Surface::light), light), 3.0) << int(light.r) << int(light.g);
  }
  for (const Rgb dark : {brand_gradient.top_left, brand_gradient.top_right, brand_gradient.bottom_left,
                         brand_gradient.bottom_right, Rgb::from_hex(0x3B2030)}) {
    EXPECT_GE(contrast_ratio(focus_ring_colour(Surface::gradient), dark), 3.0) << int(dark.r) << int(dark.g);
    EXPECT_LT(contrast_ratio(colours::accent, dark), 3.0) << "the accent ring would not do here";
  }
}

TEST(Theme, GlobalLookIsInstalledOnTheLightTheme) {
  testing::UiHarness ui;  // installs the theme
  const ImGuiStyle& style = ImGui::GetStyle();
  const auto same = [](const ImVec4& c, Rgb rgb) {
    return c.x == to_vec4(rgb).x && c.y == to_vec4(rgb).y && c.z == to_vec4(rgb).z && c.w == 1.0f;
  };
  EXPECT_TRUE(same(style.Colors[ImGuiCol_Text], colours::ink));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_TextSelectedBg], colours::selected_fill));
  EXPECT_EQ(style.ItemSpacing.x, 0.0f);
  EXPECT_EQ(style.ItemSpacing.y, 0.0f);
  EXPECT_EQ(style.FramePadding.x, 6.0f);
  EXPECT_EQ(style.FramePadding.y, 4.0f);
}

}  // namespace
}  // namespace quenlari
