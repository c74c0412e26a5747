#include "main/shell/accessibility/key_offer.hpp"

#include <chrono>

#include <GLFW/glfw3.h>
#if !defined(__APPLE__)
#include <X11/XKBlib.h>
#include <X11/Xutil.h>

// GLFW's own (glfw3native.h would want the Xrandr headers for this one declaration).
extern "C" Display* glfwGetX11Display(void);
#endif

namespace quenlari {

namespace {

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string keysym_text(std::uint32_t keysym) {
  std::uint32_t code_point = 0;
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    code_point = keysym;  // Latin-1 keysyms are their code points
  } else if (keysym >= 0x010000A0 && keysym <= 0x0110FFFF) {
    code_point = keysym - 0x01000000;
  } else {
    return {};
  }
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return {};
  std::string text;
  append_utf8(text, code_point);
  return text;
}

std::uint32_t modifier_state(int glfw_mods) {
  std::uint32_t state = 0;
  if ((glfw_mods & GLFW_MOD_SHIFT) != 0) state |= 1u << 0;
  if ((glfw_mods & GLFW_MOD_CAPS_LOCK) != 0) state |= 1u << 1;
  if ((glfw_mods & GLFW_MOD_CONTROL) != 0) state |= 1u << 2;
  if ((glfw_mods & GLFW_MOD_ALT) != 0) state |= 1u << 3;
  if ((glfw_mods & GLFW_MOD_NUM_LOCK) != 0) state |= 1u << 4;
  if ((glfw_mods & GLFW_MOD_SUPER) != 0) state |= 1u << 6;
  return state;
}

KeyOffer key_offer(int scancode, int glfw_mods, bool press) {
  KeyOffer offer;
  offer.press = press;
  offer.keycode = static_cast<std::uint16_t>(scancode);
  offer.state = modifier_state(glfw_mods);
  offer.time_ms = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
#if !defined(__APPLE__)
  if (Display* display = glfwGetX11Display(); display != nullptr && scancode > 0 && scancode < 256) {
    // The shifted level for Shift, and for the keypad's digits while NumLock is on.
    const bool shifted = (glfw_mods & GLFW_MOD_SHIFT) != 0;
    KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(scancode), 0, shifted ? 1 : 0);
    if (IsKeypadKey(keysym) && (glfw_mods & GLFW_MOD_NUM_LOCK) != 0) {
      const KeySym digit = XkbKeycodeToKeysym(display, static_cast<KeyCode>(scancode), 0, shifted ? 0 : 1);
      if (digit != NoSymbol) keysym = digit;
    }
    if (keysym != NoSymbol) offer.keysym = static_cast<std::uint32_t>(keysym);
  }
#endif
  offer.text = keysym_text(offer.keysym);
  return offer;
}

}  // namespace quenlari
