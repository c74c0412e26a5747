#pragma once
// The hub's palette and the look given to the toolkit once at start.
#include <array>

#include "ui/selection/rgb.hpp"

struct ImGuiStyle;
struct ImVec4;
typedef unsigned int ImU32;

namespace quenlari {

namespace colours {
// muted, success and accent come with the pricing rules (ui/selection/rgb.hpp).
inline constexpr Rgb ink = Rgb::from_hex(0x231922);            // normal text, drawn icons, text on white buttons
inline constexpr Rgb blush = Rgb::from_hex(0xFFEBF3);          // text on the brand gradient, selected set card
inline constexpr Rgb window_fill = Rgb::from_hex(0xFAF9FB);    // window background, unselected chips
inline constexpr Rgb panel_fill = Rgb::from_hex(0xEFEEF2);     // sidebar, sidebar item at rest, small "×" buttons
inline constexpr Rgb selected_fill = Rgb::from_hex(0xE4DEE6);  // selected sidebar item and chip, text selection
inline constexpr Rgb rule = Rgb::from_hex(0xDED9E1);           // separator lines, card borders
inline constexpr Rgb field_border = Rgb::from_hex(0xA599A7);   // text field border at rest
inline constexpr Rgb button_border = Rgb::from_hex(0xB2A8B5);  // white button border at rest
inline constexpr Rgb white = Rgb::from_hex(0xFFFFFF);
}  // namespace colours

// The four corners of the brand gradient.
struct BrandGradient {
  Rgb top_left = Rgb::from_hex(0x2B1D2B);
  Rgb top_right = Rgb::from_hex(0x5B253B);
  Rgb bottom_left = Rgb::from_hex(0x371F2E);
  Rgb bottom_right = Rgb::from_hex(0x752A46);
};
inline constexpr BrandGradient brand_gradient{};

// `from` moved `amount` (0..1) of the way towards `to`, channel by channel on the sRGB values
// as they are (gamma space), rounded to the nearest value.
Rgb mix(Rgb from, Rgb to, float amount);

// A button's fill under the pointer: 9 % towards accent, or towards ink for an accent button.
Rgb hover_fill(Rgb fill);

// The contrast of two colours by their relative luminance (WCAG 2): 1 (none) to 21.
double contrast_ratio(Rgb a, Rgb b);

// What a control's focus ring lies on.
enum class Surface { light, gradient };

// The keyboard focus ring's colour on that surface, at least 3 : 1 against it: accent on the
// light fills, blush on the brand gradient (where accent would all but vanish).
Rgb focus_ring_colour(Surface surface);

// Opaque colour for the toolkit, with the current style alpha applied (greyed-out items).
ImU32 to_u32(Rgb colour);
ImVec4 to_vec4(Rgb colour);

// Thickness of the border of a hovered or pressed toolkit widget (check box, drop-down list).
inline constexpr float active_border_width = 1.5f;

// Installs the global look on the current context's style: the light theme, ink text,
// selected_fill behind selected text, no spacing between items, 6 x 4 button padding.
void install_theme(ImGuiStyle& style);

}  // namespace quenlari
