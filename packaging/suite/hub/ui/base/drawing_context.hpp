#pragma once
// The handle through which the application and its worker ask the window for frames.
// Both calls may be made from any thread; the window shell implements them, tests record them.
#include <chrono>

namespace quenlari {

class DrawingContext {
 public:
  virtual ~DrawingContext() = default;

  // Draw a frame as soon as possible (wakes a window that is waiting for input).
  virtual void request_repaint() = 0;

  // Draw a frame no later than `delay` from now, even without input. Of several requests the
  // earliest deadline wins.
  virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
};

}  // namespace quenlari
