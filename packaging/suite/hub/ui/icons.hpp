#pragma once
// The sixteen built-in program images: PNG files compiled into the program, decoded to RGBA
// and uploaded as textures at start; drawn by product id.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/base/icon_table.hpp"

namespace quenlari {

// Pixels in rows from the top, four bytes each (R, G, B, straight alpha).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  bool empty() const { return pixels.empty(); }
};

// Decodes a PNG file to RGBA; nothing when the bytes are not a readable PNG.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png);

struct BuiltinImage {
  std::string_view id;
  std::span<const std::uint8_t> png;
};

// photo, vector, video, library, pdf, effects, animation, layout, interface, textures,
// materials, audio, text, slides, cad, sheets: the same order as the program folders.
std::span<const BuiltinImage> builtin_program_images();

// The window icon: the photo image decoded, or an empty image (0 x 0) when it cannot be.
RgbaImage window_icon_image();

// Uploads one decoded image; nothing when the renderer refuses it.
using TextureUploader = std::function<std::optional<TextureHandle>(const RgbaImage&)>;

// Decodes and uploads every built-in image in table order; an image that cannot be decoded
// or uploaded is skipped silently and that program simply has no icon.
IconTable load_program_icons(const TextureUploader& upload);

}  // namespace quenlari
