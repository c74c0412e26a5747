#pragma once
// An opaque RGB colour, #RRGGBB: the one colour type of the theme, the widgets and the pricing texts.
#include <cstdint>

namespace quenlari {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;

  // 0xRRGGBB.
  static constexpr Rgb from_hex(std::uint32_t rrggbb) {
    return {static_cast<std::uint8_t>((rrggbb >> 16) & 0xFFu), static_cast<std::uint8_t>((rrggbb >> 8) & 0xFFu),
            static_cast<std::uint8_t>(rrggbb & 0xFFu)};
  }
  constexpr std::uint32_t hex() const {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | std::uint32_t{b};
  }
};

}  // namespace quenlari
