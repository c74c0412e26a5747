#include "main/shell/key_to_toolkit.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace quenlari {

bool is_modifier_key(int key) {
  return key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT || key == GLFW_KEY_LEFT_CONTROL ||
         key == GLFW_KEY_RIGHT_CONTROL || key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT ||
         key == GLFW_KEY_LEFT_SUPER || key == GLFW_KEY_RIGHT_SUPER;
}

KeyChange key_change(int key, int scancode, int glfw_action, int mods) {
  KeyChange change;
  change.action = glfw_action == GLFW_RELEASE  ? KeyChange::Action::release
                  : glfw_action == GLFW_REPEAT ? KeyChange::Action::repeat
                                               : KeyChange::Action::press;
  change.key = key;
  change.scancode = scancode;
  change.mods = mods;
  change.modifier = is_modifier_key(key);
  return change;
}

KeyChange character_change(unsigned int character) {
  KeyChange change;
  change.action = KeyChange::Action::character;
  change.character = character;
  return change;
}

void hand_to_toolkit(const KeyChange& change) {
  ImGuiIO& io = ImGui::GetIO();
  if (change.action == KeyChange::Action::character) {
    io.AddInputCharacter(change.character);
    return;
  }
  if (change.key >= 0 && change.key < IM_ARRAYSIZE(io.KeysDown)) {
    io.KeysDown[change.key] = change.action != KeyChange::Action::release;
  }
  // The toolkit knows a modifier from that modifier's own key events. While a screen reader runs,
  // the accessibility registry may take those for itself (a grab), and Shift+Tab would reach the
  // toolkit as Tab: the state the window system reports with each other key counts too.
  const int mods = change.modifier ? 0 : change.mods;
  const auto held = [&io, mods](int left, int right, int bit) {
    return io.KeysDown[left] || io.KeysDown[right] || (mods & bit) != 0;
  };
  io.KeyCtrl = held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL, GLFW_MOD_CONTROL);
  io.KeyShift = held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_MOD_SHIFT);
  io.KeyAlt = held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, GLFW_MOD_ALT);
  io.KeySuper = held(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER, GLFW_MOD_SUPER);
}

}  // namespace quenlari
