#pragma once
// Turns a screen reader's requests into the toolkit input a click or typing would give, one step
// per frame, on the UI thread between frames (before the toolkit's new frame).
#include <optional>

#include "main/shell/accessibility/access_snapshot.hpp"

namespace quenlari {

class AccessInput {
 public:
  // Takes the next step of the oldest request. True while more frames are needed.
  bool step(AccessRequestQueue& requests);

 private:
  std::optional<AccessRequest> current_;
  int tries_ = 0;
  bool release_backspace_ = false;
};

}  // namespace quenlari
