#include "main/shell/key_change_queue.hpp"

#include <algorithm>

namespace quenlari {

bool KeyChangeQueue::fits(const KeyChange& change) const {
  if (change.action == KeyChange::Action::character) return !key_pressed_;
  if (std::ranges::find(changed_, change.key) != changed_.end()) return false;
  return !(change.modifier && acted_);
}

void KeyChangeQueue::take(const KeyChange& change, std::vector<KeyChange>& out) {
  if (change.action == KeyChange::Action::character) {
    acted_ = true;
  } else {
    changed_.push_back(change.key);
    if (change.action == KeyChange::Action::press && !change.modifier) key_pressed_ = acted_ = true;
  }
  out.push_back(change);
}

std::vector<KeyChange> KeyChangeQueue::admit(const KeyChange& change) {
  std::vector<KeyChange> parts;
  if (change.action == KeyChange::Action::repeat) {
    if (change.modifier) return {};
    KeyChange release = change;
    release.action = KeyChange::Action::release;
    KeyChange press = change;
    press.action = KeyChange::Action::press;
    parts = {release, press};
  } else {
    parts = {change};
  }
  std::vector<KeyChange> ready;
  for (const KeyChange& part : parts) {
    if (waiting_.empty() && fits(part)) {
      take(part, ready);
    } else {
      waiting_.push_back(part);
    }
  }
  return ready;
}

std::vector<KeyChange> KeyChangeQueue::next_frame() {
  changed_.clear();
  key_pressed_ = acted_ = false;
  std::vector<KeyChange> ready;
  while (!waiting_.empty() && fits(waiting_.front())) {
    take(waiting_.front(), ready);
    waiting_.pop_front();
  }
  return ready;
}

}  // namespace quenlari
