#pragma once
// The seam between the window shell and the platform's accessibility service (AT-SPI through
// ATK on Linux). The shell calls both hooks on the UI thread around every frame it draws; the
// service runs on threads of its own and sees only published snapshots.
#include <functional>
#include <memory>

#include "main/shell/access_snapshot.hpp"
#include "ui/base/drawing_context.hpp"
#include "ui/rect.hpp"

namespace quenlari {

class AccessibilityBridge {
 public:
  virtual ~AccessibilityBridge() = default;
  // Before the toolkit's new frame: what a screen reader asked for, fed in as this frame's input.
  virtual void before_frame() = 0;
  // After the frame is drawn: publishes the frame's accessibility tree.
  virtual void after_frame(Rect window, ScreenPlacement placement, bool window_active) = 0;
};

// Starts the service for the window; `drawing` wakes the UI thread. Returns nullptr when the
// platform offers none.
using StartAccessibility =
    std::function<std::unique_ptr<AccessibilityBridge>(std::shared_ptr<DrawingContext> drawing)>;

}  // namespace quenlari
