#include "ui/font_metrics.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace quenlari {
namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<unsigned char>(v >> 8);
  b[at + 1] = static_cast<unsigned char>(v);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v >> 16));
  put16(b, at + 2, static_cast<std::uint16_t>(v));
}

// A font of nothing but a table directory, a head table and an hhea table.
Bytes tiny_font(std::uint16_t units_per_em, std::int16_t ascender, std::int16_t descender) {
  Bytes b(12 + 2 * 16 + 54 + 36, 0);
  put32(b, 0, 0x4F54544F);  // "OTTO"
  put16(b, 4, 2);
  const std::size_t head = 12 + 2 * 16;
  const std::size_t hhea = head + 54;
  for (const auto& [index, tag, offset] : {std::tuple{0u, "head", head}, std::tuple{1u, "hhea", hhea}}) {
    const std::size_t record = 12 + 16 * index;
    for (int i = 0; i < 4; ++i) b[record + static_cast<std::size_t>(i)] = static_cast<unsigned char>(tag[i]);
    put32(b, record + 8, static_cast<std::uint32_t>(offset));
  }
  put16(b, head + 18, units_per_em);
  put16(b, hhea + 4, static_cast<std::uint16_t>(ascender));
  put16(b, hhea + 6, static_cast<std::uint16_t>(descender));
  return b;
}

TEST(FontMetrics, ToolkitSizeIsAscentToDescentInEms) {
  EXPECT_FLOAT_EQ(*toolkit_size_per_em(tiny_font(2048, 1984, -494)), 2478.0f / 2048.0f);
  EXPECT_FLOAT_EQ(*toolkit_size_per_em(tiny_font(1000, 800, -200)), 1.0f);
}

TEST(FontMetrics, RefusesWhatIsNotAFontWithBothTables) {
  Bytes no_hhea = tiny_font(2048, 1984, -494);
  no_hhea[12 + 16] = 'x';
  Bytes cut = tiny_font(2048, 1984, -494);
  cut.resize(cut.size() - 40);  // hhea's offset points past the end
  Bytes lying_count = tiny_font(2048, 1984, -494);
  put16(lying_count, 4, 4000);
  lying_count[12] = 'x';  // head is not found among the records that exist
  struct Case {
    const char* what;
    Bytes bytes;
  };
  for (const Case& c :
       {Case{"empty", {}}, Case{"no hhea", no_hhea}, Case{"cut short", cut},
        Case{"directory longer than the file", lying_count}, Case{"zero units per em", tiny_font(0, 1984, -494)},
        Case{"ascender below descender", tiny_font(2048, -10, 10)}}) {
    EXPECT_FALSE(toolkit_size_per_em(c.bytes)) << c.what;
  }
}

}  // namespace
}  // namespace quenlari
