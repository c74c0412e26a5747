#pragma once
// The uploaded program images by product id: what the application state keeps of them, without
// the toolkit or the decoder.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quenlari {

// A renderer texture as the toolkit knows it (ImTextureID).
using TextureHandle = void*;

// Program id -> texture. Look-up by product id; ids without an image have no entry.
class IconTable {
 public:
  void insert(std::string id, TextureHandle texture);
  // nullptr when the id has no texture.
  TextureHandle find(std::string_view id) const;
  std::size_t size() const { return textures_.size(); }

 private:
  std::map<std::string, TextureHandle, std::less<>> textures_;
};

}  // namespace quenlari
