#pragma once
// What the window shell hands to the platform's accessibility service after each frame: the
// frame's accessibility tree with where the window sits on the screen, published as one
// immutable snapshot that another thread may read at any time; and what a screen reader asks
// for, queued back to the UI thread as input for a later frame.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/accessibility.hpp"
#include "ui/rect.hpp"
#include "ui/base/widget_id.hpp"

namespace quenlari {

// Where the window's points land on the screen.
struct ScreenPlacement {
  Point origin;  // the window's top-left corner, in screen pixels
  float pixels_per_point = 1.0f;
  bool operator==(const ScreenPlacement&) const = default;
};

struct AccessSnapshot {
  std::vector<AccessNode> nodes;  // in drawing order; parents before their children
  Rect window;                    // the whole window, in points
  ScreenPlacement placement;
  bool window_active = false;  // the window has the keyboard focus of the desktop
};

// Extents of a node on the screen (pixels), or relative to the window when `screen` is false.
Rect on_screen(const AccessSnapshot& snapshot, Rect points, bool screen);

// The newest snapshot: the UI thread swaps it in, any thread reads it. The lock is held only
// to copy or swap a pointer, so neither side waits noticeably. (libstdc++ 12's
// atomic<shared_ptr> ends a load with a relaxed unlock, which ThreadSanitizer reports as a race.)
class SnapshotExchange {
 public:
  // Returns the snapshot it replaces, to be released outside the lock.
  std::shared_ptr<const AccessSnapshot> publish(std::shared_ptr<const AccessSnapshot> snapshot) {
    const std::lock_guard lock(mutex_);
    latest_.swap(snapshot);
    return snapshot;
  }
  std::shared_ptr<const AccessSnapshot> latest() const {
    const std::lock_guard lock(mutex_);
    return latest_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const AccessSnapshot> latest_;
};

// What a screen reader asks a control to do.
struct AccessRequest {
  enum class Kind {
    activate,      // the control's action: the same as a click on it
    focus,         // move the keyboard focus to it
    replace_text,  // a text field: characters [start, end) replaced by `text` (end < 0: to the end)
    select,        // a text field: characters [start, end) selected, the cursor at `end`
  };
  Kind kind = Kind::activate;
  WidgetId widget = 0;
  int start = 0;
  int end = -1;
  std::string text;
};

// Requests from the accessibility thread to the UI thread, oldest first. The lock guards only
// the queue, never the hub's state.
class AccessRequestQueue {
 public:
  void push(AccessRequest request);
  std::optional<AccessRequest> pop();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::deque<AccessRequest> requests_;
};

}  // namespace quenlari
