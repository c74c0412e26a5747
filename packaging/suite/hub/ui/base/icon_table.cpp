#include "ui/base/icon_table.hpp"

#include <utility>

namespace quenlari {

void IconTable::insert(std::string id, TextureHandle texture) { textures_[std::move(id)] = texture; }

TextureHandle IconTable::find(std::string_view id) const {
  const auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : it->second;
}

}  // namespace quenlari
