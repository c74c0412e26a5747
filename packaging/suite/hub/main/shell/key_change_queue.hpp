#pragma once

#include <deque>
#include <vector>

namespace quenlari {

// The toolkit samples each key's state once a frame and reads the modifiers as they are at that
// moment; within a frame a text field takes the typed characters before it acts on keys. Handed
// over as they come, a quick tap during a slow frame would be lost, a modifier released in the
// same frame would not hold for the key it came with, and a character typed after a BackSpace
// would be inserted before the deletion. So every key change and character reaches the toolkit in
// the order it came, and an event waits for a later frame (with everything behind it) when, in the
// frame being gathered:
//   - its key has changed already (a tap's release waits for the frame after its press);
//   - it is a character and a key other than a modifier was pressed already (the character would
//     be taken before that key's action);
//   - it is a modifier's change and a key other than a modifier was pressed, or a character typed,
//     already (those would be seen with the new modifier state).
// An auto-repeat is one more press of a held key: its key is released in one frame and pressed in
// the next, so each repeat acts exactly once. A modifier's repeat changes nothing and is dropped.
struct KeyChange {
  enum class Action { release, press, repeat, character };
  Action action = Action::press;
  int key = 0;  // none for a character
  int scancode = 0;
  int mods = 0;           // the modifier state the window system reported with it
  bool modifier = false;  // Shift, Control, Alt or Super
  unsigned int character = 0;
};

class KeyChangeQueue {
 public:
  // An event as it arrives: the events (this one or a part of it) to hand to the toolkit now, in
  // order; the rest waits for next_frame.
  std::vector<KeyChange> admit(const KeyChange& change);
  // Called once the frame has sampled the keys: the waiting events that may now be handed over.
  std::vector<KeyChange> next_frame();
  bool waiting() const { return !waiting_.empty(); }

 private:
  bool fits(const KeyChange& change) const;
  void take(const KeyChange& change, std::vector<KeyChange>& out);

  std::vector<int> changed_;  // keys that changed since the last frame sampled them
  bool key_pressed_ = false;  // a key other than a modifier, since then
  bool acted_ = false;        // that, or a character
  std::deque<KeyChange> waiting_;
};

}  // namespace quenlari
