#pragma once
// A key of the window as screen readers know it (X keysym, key code, modifier state, the
// character typed), made from what GLFW reports.
#include <cstdint>
#include <string>

#include "main/shell/accessibility/accessibility_bridge.hpp"

namespace quenlari {

// The character a keysym types, as UTF-8: Latin-1 keysyms and Unicode keysyms (0x01000000 +
// code point); empty for keys that type nothing printable (Return, Tab, arrows, keypad keys).
std::string keysym_text(std::uint32_t keysym);

// GLFW's modifier bits as X's (and GDK's) state mask.
std::uint32_t modifier_state(int glfw_mods);

// The key with hardware code `scancode` (on X11 GLFW's scancode is the X key code), looked up in
// the display's keyboard map at the level the modifiers select.
KeyOffer key_offer(int scancode, int glfw_mods, bool press);

}  // namespace quenlari
