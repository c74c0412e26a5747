#pragma once
// Key changes and typed characters as the toolkit's input state, in the order the key queue hands
// them over (GLFW's key numbers and modifier bits).
#include "main/shell/key_change_queue.hpp"

namespace quenlari {

// Shift, Control, Alt or Super, left or right.
bool is_modifier_key(int key);

// The event as GLFW reported it, ready for the key queue.
KeyChange key_change(int key, int scancode, int glfw_action, int mods);
KeyChange character_change(unsigned int character);

// Sets the key's state and the modifiers as they are with it, or queues the typed character.
void hand_to_toolkit(const KeyChange& change);

}  // namespace quenlari
