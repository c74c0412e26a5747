#pragma once
// The vertical metrics of an OpenType font, read from its own tables. Text sizes in points are
// em sizes; the toolkit sizes a font by its ascent-to-descent height (hhea), which is larger.
#include <optional>
#include <span>

namespace quenlari {

// hhea ascender − descender over head unitsPerEm: how many ems the toolkit's size spans
// (1.21 for Inter). Nothing for bytes that are not an OpenType font with both tables.
std::optional<float> toolkit_size_per_em(std::span<const unsigned char> font);

}  // namespace quenlari
