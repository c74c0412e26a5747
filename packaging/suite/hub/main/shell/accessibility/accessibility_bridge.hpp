#pragma once
// The seam between the window shell and the platform's accessibility service (AT-SPI through
// ATK on Linux). The shell calls both hooks on the UI thread around every frame it draws; the
// service runs on threads of its own and sees only published snapshots.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "main/shell/accessibility/access_snapshot.hpp"
#include "ui/base/drawing_context.hpp"
#include "ui/rect.hpp"

namespace quenlari {

// A key press or release as screen readers see it: the X keysym, the hardware key code, the
// modifier state (Shift 1, Lock 2, Control 4, Alt 8, NumLock 16, Super 64, as X and GDK have
// them), the character it types (empty when none) and a time in milliseconds.
struct KeyOffer {
  bool press = true;
  std::uint32_t keysym = 0;
  std::uint16_t keycode = 0;
  std::uint32_t state = 0;
  std::string text;
  std::uint32_t time_ms = 0;
};

class AccessibilityBridge {
 public:
  virtual ~AccessibilityBridge() = default;
  // Before the toolkit's new frame: what a screen reader asked for, fed in as this frame's input.
  virtual void before_frame() = 0;
  // After the frame is drawn: publishes the frame's accessibility tree.
  virtual void after_frame(Rect window, ScreenPlacement placement, bool window_active) = 0;
  // A key the window received, offered to the screen reader before the toolkit sees it. True:
  // the screen reader took it (one of its own commands), and the toolkit must not see it.
  // Waits for the answer a bounded time; no answer in time lets the key through.
  virtual bool offer_key(const KeyOffer&) { return false; }
};

// Starts the service for the window; `drawing` wakes the UI thread. Returns nullptr when the
// platform offers none.
using StartAccessibility =
    std::function<std::unique_ptr<AccessibilityBridge>(std::shared_ptr<DrawingContext> drawing)>;

}  // namespace quenlari
