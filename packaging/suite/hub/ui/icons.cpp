#include "ui/icons.hpp"

#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

#include <stb_image.h>

#include "embedded_files.hpp"

namespace quenlari {

namespace {

#define QUENLARI_ENTRY(id)                                   \
  BuiltinImage {                                             \
    #id, { embedded::icon_##id, embedded::icon_##id##_size } \
  }
const std::array<BuiltinImage, 16> images = {
    QUENLARI_ENTRY(photo),     QUENLARI_ENTRY(vector),   QUENLARI_ENTRY(video),     QUENLARI_ENTRY(library),
    QUENLARI_ENTRY(pdf),       QUENLARI_ENTRY(effects),  QUENLARI_ENTRY(animation), QUENLARI_ENTRY(layout),
    QUENLARI_ENTRY(interface), QUENLARI_ENTRY(textures), QUENLARI_ENTRY(materials), QUENLARI_ENTRY(audio),
    QUENLARI_ENTRY(text),      QUENLARI_ENTRY(slides),   QUENLARI_ENTRY(cad),       QUENLARI_ENTRY(sheets),
};
#undef QUENLARI_ENTRY

}  // namespace

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  if (png.empty() || png.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  // Only PNG is built in; refuse the other formats stb_image would also read.
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < sizeof signature || std::memcmp(png.data(), signature, sizeof signature) != 0) {
    return std::nullopt;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
  if (data == nullptr) return std::nullopt;
  RgbaImage image;
  image.width = width;
  image.height = height;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  image.pixels.assign(data, data + bytes);
  stbi_image_free(data);
  if (image.empty()) return std::nullopt;
  return image;
}

std::span<const BuiltinImage> builtin_program_images() { return images; }

RgbaImage window_icon_image() {
  std::optional<RgbaImage> decoded = decode_png(images.front().png);  // photo
  return decoded ? std::move(*decoded) : RgbaImage{};
}

IconTable load_program_icons(const TextureUploader& upload) {
  IconTable table;
  for (const BuiltinImage& image : images) {
    std::optional<RgbaImage> decoded = decode_png(image.png);
    if (!decoded) continue;
    if (std::optional<TextureHandle> texture = upload(*decoded); texture && *texture != nullptr) {
      table.insert(std::string(image.id), *texture);
    }
  }
  return table;
}

}  // namespace quenlari
