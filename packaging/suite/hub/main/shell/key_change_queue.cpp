#include "main/shell/key_change_queue.hpp"

#include <algorithm>

namespace quenlari {

bool KeyChangeQueue::changed_this_frame(int key) const { return std::ranges::find(changed_, key) != changed_.end(); }

bool KeyChangeQueue::has_waiting(int key) const {
  return std::ranges::any_of(waiting_, [key](const KeyChange& change) { return change.key == key; });
}

bool KeyChangeQueue::admit(const KeyChange& change) {
  if (has_waiting(change.key)) {
    waiting_.push_back(change);
    return false;
  }
  if (change.action == KeyChange::Action::repeat) return true;
  if (changed_this_frame(change.key)) {
    waiting_.push_back(change);
    return false;
  }
  changed_.push_back(change.key);
  return true;
}

std::vector<KeyChange> KeyChangeQueue::next_frame() {
  changed_.clear();
  std::vector<KeyChange> ready;
  std::vector<int> held;  // keys with an earlier change still waiting: the rest of theirs waits too
  std::deque<KeyChange> still_waiting;
  for (const KeyChange& change : waiting_) {
    const bool blocked = std::ranges::find(held, change.key) != held.end();
    if (!blocked && change.action == KeyChange::Action::repeat) {
      ready.push_back(change);
    } else if (!blocked && !changed_this_frame(change.key)) {
      changed_.push_back(change.key);
      ready.push_back(change);
    } else {
      if (!blocked) held.push_back(change.key);
      still_waiting.push_back(change);
    }
  }
  waiting_ = std::move(still_waiting);
  return ready;
}

}  // namespace quenlari
