#pragma once
// The theme colours the pricing texts are drawn in.
#include "ui/base/rgb.hpp"

namespace quenlari {

namespace colours {
inline constexpr Rgb muted = Rgb::from_hex(0x635A66);    // secondary text, "Без скидки"
inline constexpr Rgb success = Rgb::from_hex(0x1E684B);  // savings, the whole-suite hint
inline constexpr Rgb accent = Rgb::from_hex(0x7E2845);   // offer and bundle names
}  // namespace colours

}  // namespace quenlari
