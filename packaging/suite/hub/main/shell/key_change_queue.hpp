#pragma once

#include <deque>
#include <vector>

namespace quenlari {

// The toolkit samples each key's state once a frame, so a key pressed and released before the
// frame samples it would never be seen as pressed: a quick tap during a slow frame would be lost.
// Each key may change once per frame; a further change of the same key waits for a later frame,
// in the order it arrived. Auto-repeats change nothing and pass, unless that key has changes
// waiting (order within a key is kept).
struct KeyChange {
  enum class Action { release, press, repeat };
  int key = 0;
  int scancode = 0;
  Action action = Action::press;
  int mods = 0;
};

class KeyChangeQueue {
 public:
  // True: hand the change to the toolkit now. False: it waits for next_frame.
  bool admit(const KeyChange& change);
  // Called once the frame has sampled the keys: the waiting changes that may now be handed over.
  std::vector<KeyChange> next_frame();
  bool waiting() const { return !waiting_.empty(); }

 private:
  bool changed_this_frame(int key) const;
  bool has_waiting(int key) const;

  std::vector<int> changed_;  // keys that changed since the last frame sampled them
  std::deque<KeyChange> waiting_;
};

}  // namespace quenlari
