#include "main/shell/shown_picture.hpp"

#include <cstring>

namespace quenlari {

namespace {

bool same_vec(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// Compared as bytes: a vertex is positions, texture coordinates and a colour, without padding.
static_assert(sizeof(ImDrawVert) == sizeof(ImVec2) * 2 + sizeof(ImU32));

template <typename T>
bool same_bytes(const std::vector<T>& kept, const ImVector<T>& now) {
  return kept.size() == static_cast<std::size_t>(now.Size) &&
         (kept.empty() || std::memcmp(kept.data(), now.Data, kept.size() * sizeof(T)) == 0);
}

}  // namespace

bool ShownPicture::same(const ImDrawData& data) const {
  if (!kept_ || !same_vec(position_, data.DisplayPos) || !same_vec(size_, data.DisplaySize) ||
      !same_vec(scale_, data.FramebufferScale) || lists_.size() != static_cast<std::size_t>(data.CmdListsCount)) {
    return false;
  }
  for (std::size_t l = 0; l < lists_.size(); ++l) {
    const List& kept = lists_[l];
    const ImDrawList& now = *data.CmdLists[l];
    if (kept.commands.size() != static_cast<std::size_t>(now.CmdBuffer.Size)) return false;
    for (std::size_t c = 0; c < kept.commands.size(); ++c) {
      const Command& a = kept.commands[c];
      const ImDrawCmd& b = now.CmdBuffer[static_cast<int>(c)];
      if (a.clip.x != b.ClipRect.x || a.clip.y != b.ClipRect.y || a.clip.z != b.ClipRect.z ||
          a.clip.w != b.ClipRect.w || a.texture != b.TextureId || a.vertex_offset != b.VtxOffset ||
          a.index_offset != b.IdxOffset || a.elements != b.ElemCount || a.callback != b.UserCallback ||
          a.callback_data != b.UserCallbackData) {
        return false;
      }
    }
    if (!same_bytes(kept.indices, now.IdxBuffer) || !same_bytes(kept.vertices, now.VtxBuffer)) return false;
  }
  return true;
}

void ShownPicture::keep(const ImDrawData& data) {
  kept_ = true;
  position_ = data.DisplayPos;
  size_ = data.DisplaySize;
  scale_ = data.FramebufferScale;
  lists_.resize(static_cast<std::size_t>(data.CmdListsCount));
  for (std::size_t l = 0; l < lists_.size(); ++l) {
    List& kept = lists_[l];
    const ImDrawList& now = *data.CmdLists[l];
    kept.vertices.assign(now.VtxBuffer.begin(), now.VtxBuffer.end());
    kept.indices.assign(now.IdxBuffer.begin(), now.IdxBuffer.end());
    kept.commands.clear();
    for (const ImDrawCmd& command : now.CmdBuffer) {
      kept.commands.push_back({command.ClipRect, command.TextureId, command.VtxOffset, command.IdxOffset,
                               command.ElemCount, command.UserCallback, command.UserCallbackData});
    }
  }
}

bool ShownPicture::differs(const ImDrawData& data) {
  if (same(data)) return false;
  keep(data);
  return true;
}

}  // namespace quenlari
