#include "main/shell/frame_pacing.hpp"

namespace quenlari {

void FramePacing::input() {
  owed_ = true;
  follow_ups_ = follow_ups_per_input;
}

void FramePacing::requested() { owed_ = true; }

void FramePacing::drawn(const FrameOutcome& outcome) {
  owed_ = outcome.keys_waiting;
  // Bounded: an animation changes every picture, and it asks for its own frames.
  if ((outcome.picture_changed || outcome.toolkit_pending) && follow_ups_ > 0) {
    --follow_ups_;
    owed_ = true;
  }
}

}  // namespace quenlari
