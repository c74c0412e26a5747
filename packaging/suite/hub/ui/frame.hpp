#pragma once
// The full-window surface a frame's screen is drawn on. The window shell and the test harness
// open one around the application's drawing step, between the toolkit's NewFrame and Render.
#include "ui/rect.hpp"

namespace quenlari {

class WindowFrame {
 public:
  // Clears the accessibility tree and opens a borderless surface covering the display.
  WindowFrame();
  ~WindowFrame();
  WindowFrame(const WindowFrame&) = delete;
  WindowFrame& operator=(const WindowFrame&) = delete;

  // The whole window in points.
  Rect bounds() const { return bounds_; }

 private:
  Rect bounds_;
};

}  // namespace quenlari
