#pragma once
// The native window: GLFW with an OpenGL 3.3 core context and the toolkit's GLFW and OpenGL
// back ends. It creates the application once the window and renderer exist, then drives it
// frame by frame (results step, then drawing step), sleeping while nothing happens.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "main/shell/accessibility/accessibility_bridge.hpp"
#include "ui/base/drawing_context.hpp"
#include "ui/icons.hpp"
#include "ui/rect.hpp"

namespace quenlari {

struct WindowSettings {
  std::string app_name = "Quenlari";  // also the window's class name where the system has one
  std::string title = "Quenlari";
  int width = 1110;  // inner size in points
  int height = 750;
  int min_width = 840;
  int min_height = 584;
  RgbaImage icon;                    // empty: no window icon
  StartAccessibility accessibility;  // empty: the window is not exposed to accessibility services
};

// The settings of the hub's window, with the photo image as its icon (or none when the image
// cannot be decoded).
WindowSettings hub_window_settings();

// What the shell drives. Called on the UI thread only.
class FrameHandler {
 public:
  virtual ~FrameHandler() = default;
  // Applies what background work sent back; may ask for the next frame through the drawing context.
  virtual void results_step() = 0;
  // Draws the whole window (`window`, in points) and handles its input.
  virtual void draw(Rect window) = 0;
  // True while a background operation runs. Closing the window then ends the process at once,
  // without the clean-up the worker may still rely on.
  virtual bool operation_running() const { return false; }
};

// Handed to the creation step, after the fonts and the theme are installed.
struct AppEnvironment {
  std::shared_ptr<DrawingContext> drawing;  // thread-safe; may be copied to workers
  IconTable icons;                          // the program images, uploaded as textures
};

using CreateApp = std::function<std::unique_ptr<FrameHandler>(AppEnvironment environment)>;

// Opens the window, calls `create` once, and runs frames until the window is closed. The error
// names the stage that failed (the event loop, an unsupported configuration, the native window,
// the graphics device) followed by the detail.
std::expected<void, std::string> run_window(const WindowSettings& settings, const CreateApp& create);

}  // namespace quenlari
