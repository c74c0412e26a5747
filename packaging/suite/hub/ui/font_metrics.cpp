#include "ui/font_metrics.hpp"

#include <cstddef>
#include <cstdint>

namespace quenlari {

namespace {

std::optional<std::uint32_t> read_u32(std::span<const unsigned char> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return std::nullopt;
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

std::optional<std::uint16_t> read_u16(std::span<const unsigned char> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::optional<std::int16_t> read_i16(std::span<const unsigned char> bytes, std::size_t at) {
  const std::optional<std::uint16_t> value = read_u16(bytes, at);
  if (!value) return std::nullopt;
  return static_cast<std::int16_t>(*value);
}

// Offset of the table `tag` from the table directory (which follows the 12-byte header).
std::optional<std::size_t> table(std::span<const unsigned char> font, const char (&tag)[5]) {
  const std::optional<std::uint16_t> count = read_u16(font, 4);
  if (!count) return std::nullopt;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t record = 12 + 16 * i;
    if (record + 16 > font.size()) return std::nullopt;
    // Tags compare as bytes, whatever the signedness of char.
    const auto tag_byte = [&](std::size_t k) { return font[record + k] == static_cast<unsigned char>(tag[k]); };
    if (tag_byte(0) && tag_byte(1) && tag_byte(2) && tag_byte(3)) {
      const std::optional<std::uint32_t> offset = read_u32(font, record + 8);
      if (!offset) return std::nullopt;
      return static_cast<std::size_t>(*offset);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<float> toolkit_size_per_em(std::span<const unsigned char> font) {
  const std::optional<std::size_t> head = table(font, "head");
  const std::optional<std::size_t> hhea = table(font, "hhea");
  if (!head || !hhea) return std::nullopt;
  const std::optional<std::uint16_t> units_per_em = read_u16(font, *head + 18);
  const std::optional<std::int16_t> ascender = read_i16(font, *hhea + 4);
  const std::optional<std::int16_t> descender = read_i16(font, *hhea + 6);
  if (!units_per_em || !ascender || !descender || *units_per_em == 0 || *ascender <= *descender) return std::nullopt;
  return static_cast<float>(*ascender - *descender) / static_cast<float>(*units_per_em);
}

}  // namespace quenlari
