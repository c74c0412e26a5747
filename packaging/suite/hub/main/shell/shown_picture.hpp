#pragma once
// The picture the window shows, kept to tell whether a new frame draws anything else. A frame
// whose picture is the one on screen need not be rendered or swapped: under pointer movement
// that changes nothing, that is most of a frame's cost.
#include <vector>

#include <imgui.h>

namespace quenlari {

class ShownPicture {
 public:
  // True when `data` draws another picture than the one kept (or none is kept yet); it is then
  // kept in its place.
  bool differs(const ImDrawData& data);

 private:
  struct Command {
    ImVec4 clip;
    ImTextureID texture = nullptr;
    unsigned int vertex_offset = 0;
    unsigned int index_offset = 0;
    unsigned int elements = 0;
    ImDrawCallback callback = nullptr;
    void* callback_data = nullptr;
  };
  struct List {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<Command> commands;
  };

  bool same(const ImDrawData& data) const;
  void keep(const ImDrawData& data);

  bool kept_ = false;
  ImVec2 position_;
  ImVec2 size_;
  ImVec2 scale_;
  std::vector<List> lists_;
};

}  // namespace quenlari
