#include "main/shell/window_shell.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// GLFW includes the system's OpenGL header; the shell calls only OpenGL 1.1 functions itself.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "main/shell/accessibility/key_offer.hpp"
#include "main/shell/frame_pacing.hpp"
#include "main/shell/key_change_queue.hpp"
#include "main/shell/key_to_toolkit.hpp"
#include "main/shell/shell_failure.hpp"
#include "main/shell/shown_picture.hpp"
#include "platform/window_system.hpp"
#include "ui/fonts.hpp"
#include "ui/frame.hpp"
#include "ui/repaint_requests.hpp"
#include "ui/theme.hpp"

namespace quenlari {

namespace {

using Clock = std::chrono::steady_clock;

// --- GLFW errors and input ----------------------------------------------------------------------

// GLFW reports errors on the thread that made the call; the UI thread reads its own.
thread_local int last_error_code = 0;
thread_local std::string last_error_text;

void record_error(int code, const char* description) {
  last_error_code = code;
  last_error_text = description != nullptr ? description : "";
}

std::string failure(std::string_view stage) {
  return std::string(stage) + ": " + (last_error_text.empty() ? std::string("no further detail") : last_error_text);
}

std::atomic<bool> input_seen{false};

void note_input() { input_seen.store(true); }
void on_cursor(GLFWwindow*, double, double) { note_input(); }
void on_button(GLFWwindow*, int, int, int) { note_input(); }
void on_scroll(GLFWwindow*, double, double) { note_input(); }
void on_key(GLFWwindow*, int, int, int, int) { note_input(); }
void on_char(GLFWwindow*, unsigned int) { note_input(); }
// The window's place on the screen and whether it has the desktop's focus, for accessibility
// services (UI thread; kept from callbacks, as asking the display server costs a round trip).
Point window_origin;
bool window_focused = false;

void on_focus(GLFWwindow*, int focused) {
  window_focused = focused == GLFW_TRUE;
  note_input();
}
void on_moved(GLFWwindow*, int x, int y) { window_origin = {static_cast<float>(x), static_cast<float>(y)}; }
void on_enter(GLFWwindow*, int) { note_input(); }
void on_framebuffer(GLFWwindow*, int, int) { note_input(); }
// The window's content was lost (exposed after being covered): the next frame is shown even when
// its picture is the one drawn before.
bool content_lost = false;
void on_refresh(GLFWwindow*) {
  content_lost = true;
  note_input();
}
void on_scale(GLFWwindow*, float, float) { note_input(); }

// Installed before the toolkit's back end, which chains to them.
void watch_input(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, on_cursor);
  glfwSetMouseButtonCallback(window, on_button);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetCursorEnterCallback(window, on_enter);
  glfwSetFramebufferSizeCallback(window, on_framebuffer);
  glfwSetWindowRefreshCallback(window, on_refresh);
  glfwSetWindowContentScaleCallback(window, on_scale);
  glfwSetWindowPosCallback(window, on_moved);
  int x = 0;
  int y = 0;
  glfwGetWindowPos(window, &x, &y);
  on_moved(window, x, y);
  window_focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
}

// Key changes and characters reach the toolkit through this queue (callbacks run on the UI
// thread, in glfwPollEvents), whole and in order however fast they come.
KeyChangeQueue key_changes;

void to_toolkit(const std::vector<KeyChange>& changes) {
  for (const KeyChange& change : changes) hand_to_toolkit(change);
}

// The screen reader hears every key first (UI thread; null without one).
AccessibilityBridge* key_listener = nullptr;
// The last key press went to the screen reader: the characters it types go there too.
bool press_taken = false;

void on_key_for_toolkit(GLFWwindow*, int key, int scancode, int action, int mods) {
  note_input();
  if (key_listener != nullptr) {
    const bool taken = key_listener->offer_key(key_offer(scancode, mods, action != GLFW_RELEASE));
    if (action != GLFW_RELEASE) press_taken = taken;
    if (taken) return;
  }
  to_toolkit(key_changes.admit(key_change(key, scancode, action, mods)));
}

void on_char_for_toolkit(GLFWwindow*, unsigned int character) {
  note_input();
  if (press_taken) return;
  to_toolkit(key_changes.admit(character_change(character)));
}

// After a frame: the held-back changes that the next frame may see.
void hand_over_key_changes() { to_toolkit(key_changes.next_frame()); }

// --- textures -------------------------------------------------------------------------------------

std::optional<TextureHandle> upload_texture(const RgbaImage& image) {
  if (image.empty()) return std::nullopt;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return std::nullopt;
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.data());
  const bool uploaded = glGetError() == GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!uploaded) {
    glDeleteTextures(1, &texture);
    return std::nullopt;
  }
  // The toolkit names textures by pointer, OpenGL by number.
  return reinterpret_cast<TextureHandle>(static_cast<std::intptr_t>(texture));  // NOLINT(performance-no-int-to-ptr)
}

// --- the shell's resources, released in reverse order ----------------------------------------------

struct Shell {
  bool glfw_started = false;
  GLFWwindow* window = nullptr;
  bool toolkit_created = false;
  bool platform_backend = false;
  bool renderer_backend = false;
  std::vector<GLuint> textures;
  std::shared_ptr<RepaintRequests> drawing;
  // Points are screen coordinates on macOS; elsewhere screen coordinates are pixels, so the
  // toolkit's coordinates are scaled by the monitor's content scale.
  float content_scale = 1.0f;
  float points_to_window = 1.0f;

  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  ~Shell() {
    if (drawing) drawing->close();
    if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    if (renderer_backend) ImGui_ImplOpenGL3_Shutdown();
    if (platform_backend) ImGui_ImplGlfw_Shutdown();
    if (toolkit_created) ImGui::DestroyContext();
    if (window != nullptr) glfwDestroyWindow(window);
    if (glfw_started) glfwTerminate();
  }
};

struct AtlasDeleter {
  void operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }
};
using Atlas = std::unique_ptr<ImFontAtlas, AtlasDeleter>;

// --- set-up ------------------------------------------------------------------------------------------

// Physical pixels per point of the monitor a new window opens on (GLFW_SCALE_TO_MONITOR).
float primary_monitor_scale() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return 1.0f;
  float x = 1.0f;
  float y = 1.0f;
  glfwGetMonitorContentScale(monitor, &x, &y);
  return std::max(x, 1.0f);
}

std::optional<std::pair<int, int>> gl_version() {
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0;
  int minor = 0;
  if (text == nullptr || std::sscanf(text, "%d.%d", &major, &minor) != 2) return std::nullopt;
  return std::pair{major, minor};
}

// Every face is baked before the first frame, on a thread of its own while the window and its
// graphics context open, at the scale of the monitor the window opens on. The toolkit's context
// is made only once the baking is over: a baker beside a live context would share its counters.
class FontBaking {
 public:
  explicit FontBaking(float scale) : scale_(scale), thread_([this] { bake_fonts(*atlas_, scale_); }) {}
  FontBaking(const FontBaking&) = delete;
  FontBaking& operator=(const FontBaking&) = delete;
  // Joined on every way out (std::jthread would do it, but macOS's libc++ does not have it yet).
  ~FontBaking() {
    if (thread_.joinable()) thread_.join();
  }

  float scale() const { return scale_; }
  // Waits for the baking to end; the atlas is then the caller's.
  Atlas take() {
    thread_.join();
    return std::move(atlas_);
  }

 private:
  Atlas atlas_{IM_NEW(ImFontAtlas)()};
  float scale_;
  std::thread thread_;  // last: it starts once the rest exists
};

std::expected<void, std::string> open_native_window(Shell& shell, const WindowSettings& settings) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  if (platform::needs_forward_compatible_gl()) glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, settings.app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, settings.app_name.c_str());
  shell.window = glfwCreateWindow(settings.width, settings.height, settings.title.c_str(), nullptr, nullptr);
  if (shell.window == nullptr) {
    if (last_error_code == GLFW_VERSION_UNAVAILABLE) {
      return std::unexpected(failure("unsupported configuration (OpenGL 3.3 core is needed)"));
    }
    if (last_error_code == GLFW_API_UNAVAILABLE) {
      return std::unexpected(failure("the graphics device could not be set up"));
    }
    return std::unexpected(failure("the native window could not be opened"));
  }

  float x = 1.0f;
  float y = 1.0f;
  glfwGetWindowContentScale(shell.window, &x, &y);
  shell.content_scale = std::max(x, 1.0f);
  shell.points_to_window = platform::window_sizes_in_points() ? 1.0f : shell.content_scale;
  glfwSetWindowSizeLimits(shell.window,
                          static_cast<int>(static_cast<float>(settings.min_width) * shell.points_to_window),
                          static_cast<int>(static_cast<float>(settings.min_height) * shell.points_to_window),
                          GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (!settings.icon.empty()) {
    GLFWimage icon{settings.icon.width, settings.icon.height,
                   const_cast<unsigned char*>(settings.icon.pixels.data())};
    glfwSetWindowIcon(shell.window, 1, &icon);
  }

  glfwMakeContextCurrent(shell.window);
  glfwSwapInterval(1);
  const std::optional<std::pair<int, int>> version = gl_version();
  if (!version) return std::unexpected("the graphics device could not be set up: no OpenGL version reported");
  if (*version < std::pair{3, 3}) {
    return std::unexpected("unsupported configuration: OpenGL 3.3 is needed, the driver offers " +
                           std::to_string(version->first) + "." + std::to_string(version->second));
  }
  return {};
}

// The toolkit's context with the baked fonts, its GLFW and OpenGL back ends, and the theme.
std::expected<void, std::string> start_toolkit(Shell& shell, FontBaking& fonts) {
  IMGUI_CHECKVERSION();
  Atlas atlas = fonts.take();
  ImGui::CreateContext(atlas.get());
  shell.toolkit_created = true;
  GImGui->FontAtlasOwnedByContext = true;  // freed with the context, as its own atlas would be
  (void)atlas.release();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no layout to remember: every element sits where the screens put it
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Frames are drawn only on demand, so a blinking cursor would freeze half the time.
  io.ConfigInputTextCursorBlink = false;
  // A held key repeats at the desktop's pace, each repeat one more press (the key queue): the
  // toolkit's own repeat would add presses of its own.
  io.KeyRepeatDelay = 1e9f;

  watch_input(shell.window);
  if (!ImGui_ImplGlfw_InitForOpenGL(shell.window, true)) {
    return std::unexpected("the graphics device could not be set up: the window back end did not start");
  }
  shell.platform_backend = true;
  // In front of the back end's key callback (which still chains to watch_input's).
  glfwSetKeyCallback(shell.window, on_key_for_toolkit);
  glfwSetCharCallback(shell.window, on_char_for_toolkit);
  // Caps Lock and Num Lock in the modifiers, for the screen reader's view of a key.
  glfwSetInputMode(shell.window, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    return std::unexpected("the graphics device could not be set up: the renderer did not start");
  }
  shell.renderer_backend = true;

  install_theme(ImGui::GetStyle());
  if (shell.content_scale == fonts.scale()) {
    use_fonts(io, shell.content_scale);
  } else {
    install_fonts(io, shell.content_scale);  // the window opened on another monitor: baked again
  }
  if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
    return std::unexpected("the graphics device could not be set up: the renderer's shaders or font texture failed");
  }
  return {};
}

// The event loop, the window with its graphics context and the toolkit, fonts and all.
std::expected<void, std::string> start_shell(Shell& shell, const WindowSettings& settings) {
  if (glfwInit() != GLFW_TRUE) return std::unexpected(failure("the event loop could not start"));
  shell.glfw_started = true;
  end_on_display_loss();
  FontBaking fonts(primary_monitor_scale());
  if (auto opened = open_native_window(shell, settings); !opened) return opened;
  return start_toolkit(shell, fonts);
}

// --- the frame loop ------------------------------------------------------------------------------------

// The back end measures in window coordinates; the screens lay out in points.
void measure_in_points(ImGuiIO& io, float points_to_window) {
  if (points_to_window == 1.0f) return;
  io.DisplaySize = ImVec2(io.DisplaySize.x / points_to_window, io.DisplaySize.y / points_to_window);
  io.DisplayFramebufferScale =
      ImVec2(io.DisplayFramebufferScale.x * points_to_window, io.DisplayFramebufferScale.y * points_to_window);
  if (ImGui::IsMousePosValid(&io.MousePos)) {
    io.MousePos = ImVec2(io.MousePos.x / points_to_window, io.MousePos.y / points_to_window);
  }
}

class FrameLoop {
 public:
  FrameLoop(Shell& shell, FrameHandler& handler, AccessibilityBridge* accessibility)
      : shell_(shell), handler_(handler), accessibility_(accessibility) {}

  // Frames until the window is closed: each wake-up that owes one (FramePacing) draws the
  // toolkit's frame and shows its picture when that differs from the one on screen.
  std::expected<void, std::string> run() {
    while (glfwWindowShouldClose(shell_.window) == GLFW_FALSE) {
      if (!wait_for_work()) return stop(failure("the event loop failed"));
      if (!pacing_.frame_owed()) continue;
      const Rect bounds = draw_toolkit_frame();
      const bool changed = shown_.differs(*ImGui::GetDrawData());
      if (changed || std::exchange(content_lost, false)) {
        if (!render_and_swap()) return stop(failure("the graphics device failed"));
      }
      if (accessibility_ != nullptr) {
        accessibility_->after_frame(bounds, {window_origin, shell_.points_to_window}, window_focused);
      }
      hand_over_key_changes();
      pacing_.drawn({changed, toolkit_pending(), key_changes.waiting()});
    }
    return {};
  }

 private:
  // A failure after start ends the shell like one at start; a running worker may still use
  // what tear-down would destroy, so then the process ends at once (as on a normal close).
  std::expected<void, std::string> stop(std::string description) const {
    if (handler_.operation_running()) {
      print_failure(description);
      std::_Exit(1);
    }
    return std::unexpected(std::move(description));
  }

  // Polls while a frame is owed, else sleeps until input, a repaint request or the earliest
  // deadline. False when the event loop failed.
  bool wait_for_work() {
    // Errors are looked at around the event wait and the buffer swap only: elsewhere GLFW also
    // reports harmless ones (a clipboard without text, say).
    last_error_code = 0;
    if (pacing_.frame_owed()) {
      glfwPollEvents();
    } else if (const std::optional<Clock::time_point> deadline = shell_.drawing->deadline()) {
      const double seconds = std::chrono::duration<double>(*deadline - Clock::now()).count();
      if (seconds > 0.0) {
        glfwWaitEventsTimeout(seconds);
      } else {
        glfwPollEvents();
      }
    } else {
      glfwWaitEvents();
    }
    if (last_error_code != 0) return false;
    if (input_seen.exchange(false)) pacing_.input();
    if (shell_.drawing->take_repaint()) pacing_.requested();
    if (shell_.drawing->take_deadline(Clock::now())) pacing_.requested();
    return true;
  }

  // The results step and the drawing step in one toolkit frame; the window's bounds in points.
  Rect draw_toolkit_frame() {
    if (accessibility_ != nullptr) accessibility_->before_frame();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    measure_in_points(ImGui::GetIO(), shell_.points_to_window);
    ImGui::NewFrame();
    handler_.results_step();
    Rect bounds;
    {
      WindowFrame frame;
      bounds = frame.bounds();
      handler_.draw(bounds);
    }
    ImGui::Render();
    return bounds;
  }

  bool render_and_swap() {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(shell_.window, &width, &height);
    glViewport(0, 0, width, height);
    const ImVec4 fill = to_vec4(colours::window_fill);
    glClearColor(fill.x, fill.y, fill.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    last_error_code = 0;
    glfwSwapBuffers(shell_.window);
    return last_error_code == 0;
  }

  // The toolkit holds something for the next frame: a mouse button it saw down that is up by
  // now (pressed and released between two frames), or a window it kept hidden in this one while
  // measuring it (a drop-down's list, a tooltip).
  bool toolkit_pending() const {
    const ImGuiIO& io = ImGui::GetIO();
    for (int button = 0; button < IM_ARRAYSIZE(io.MouseDown) && button <= GLFW_MOUSE_BUTTON_LAST; ++button) {
      if (io.MouseDown[button] != (glfwGetMouseButton(shell_.window, button) == GLFW_PRESS)) return true;
    }
    return std::any_of(GImGui->Windows.begin(), GImGui->Windows.end(),
                       [](const ImGuiWindow* window) { return window->Active && window->Hidden; });
  }

  Shell& shell_;
  FrameHandler& handler_;
  AccessibilityBridge* accessibility_;
  FramePacing pacing_;
  ShownPicture shown_;
};

// --- tear-down -----------------------------------------------------------------------------------------

// The application goes first; the shell's resources follow in reverse order (~Shell). While an
// operation runs, its worker may still use what tear-down would destroy: the process ends here,
// output flushed.
void end_application(std::unique_ptr<FrameHandler>& handler) {
  if (handler->operation_running()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  handler.reset();
}

}  // namespace

WindowSettings hub_window_settings() {
  WindowSettings settings;
  settings.icon = window_icon_image();
  return settings;
}

std::expected<void, std::string> run_window(const WindowSettings& settings, const CreateApp& create) {
  glfwSetErrorCallback(record_error);
  Shell shell;
  if (auto started = start_shell(shell, settings); !started) return started;

  // The application and the accessibility bridge, once the window and the renderer exist.
  // glfwPostEmptyEvent may be called from any thread.
  shell.drawing = std::make_shared<RepaintRequests>([] { glfwPostEmptyEvent(); });
  AppEnvironment environment;
  environment.drawing = shell.drawing;
  environment.icons = load_program_icons([&shell](const RgbaImage& image) {
    std::optional<TextureHandle> texture = upload_texture(image);
    if (texture) shell.textures.push_back(static_cast<GLuint>(reinterpret_cast<std::intptr_t>(*texture)));
    return texture;
  });
  std::unique_ptr<FrameHandler> handler = create(std::move(environment));
  const std::unique_ptr<AccessibilityBridge> accessibility =
      settings.accessibility ? settings.accessibility(shell.drawing) : nullptr;
  key_listener = accessibility.get();
  struct ForgetListener {
    ~ForgetListener() { key_listener = nullptr; }
  } forget_listener;

  if (auto ran = FrameLoop(shell, *handler, accessibility.get()).run(); !ran) return ran;
  end_application(handler);
  return {};
}

}  // namespace quenlari
