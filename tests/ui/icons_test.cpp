#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "install/program_layout.hpp"

namespace quenlari {
namespace {

TEST(ProgramImages, SixteenInTheOrderOfTheProgramFolders) {
  const auto images = builtin_program_images();
  ASSERT_EQ(images.size(), program_ids.size());
  for (std::size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i].id, program_ids[i]);
}

TEST(ProgramImages, EveryImageDecodesToDistinctRgba) {
  std::set<std::vector<std::uint8_t>> seen;
  for (const BuiltinImage& image : builtin_program_images()) {
    const std::optional<RgbaImage> decoded = decode_png(image.png);
    ASSERT_TRUE(decoded) << image.id;
    EXPECT_EQ(decoded->width, 128);
    EXPECT_EQ(decoded->height, 128);
    EXPECT_EQ(decoded->pixels.size(), 128u * 128u * 4u);
    // Transparent corners, opaque middle: straight alpha as drawn.
    EXPECT_EQ(decoded->pixels[3], 0) << image.id;
    EXPECT_EQ(decoded->pixels[(64 * 128 + 64) * 4 + 3], 255) << image.id;
    seen.insert(decoded->pixels);
  }
  EXPECT_EQ(seen.size(), 16u);
}

TEST(ProgramImages, WindowIconIsThePhotoImage) {
  const RgbaImage icon = window_icon_image();
  EXPECT_EQ(icon.pixels, decode_png(builtin_program_images()[0].png)->pixels);
}

TEST(ProgramImages, UnreadableBytesDecodeToNothing) {
  const std::span<const std::uint8_t> photo = builtin_program_images()[0].png;
  const std::vector<std::uint8_t> cut(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(photo.size() / 2));
  const std::vector<std::uint8_t> garbage(300, 0x5A);
  // A valid image in another format stb_image reads (a 1 x 1 binary PGM).
  const std::string pgm = "P5\n1 1\n255\n\x80";
  const std::vector<std::uint8_t> other(pgm.begin(), pgm.end());
  for (const auto& bytes : {cut, garbage, other, std::vector<std::uint8_t>{}}) {
    EXPECT_FALSE(decode_png(bytes));
  }
}

TEST(ProgramImages, AnImageTheRendererRefusesIsSkipped) {
  std::vector<int> sizes;
  const IconTable table = load_program_icons([&](const RgbaImage& image) -> std::optional<TextureHandle> {
    sizes.push_back(image.width);
    if (sizes.size() == 2) return std::nullopt;  // vector
    return reinterpret_cast<TextureHandle>(static_cast<std::intptr_t>(sizes.size()));
  });
  EXPECT_EQ(sizes.size(), 16u);
  EXPECT_EQ(table.size(), 15u);
  EXPECT_EQ(table.find("vector"), nullptr);
  EXPECT_EQ(table.find("photo"), reinterpret_cast<TextureHandle>(static_cast<std::intptr_t>(1)));
  EXPECT_EQ(table.find("sheets"), reinterpret_cast<TextureHandle>(static_cast<std::intptr_t>(16)));
  EXPECT_EQ(table.find("all"), nullptr);
}

}  // namespace
}  // namespace quenlari
