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

#include "main/shell/key_change_queue.hpp"
#include "main/shell/key_to_toolkit.hpp"
#include "main/shell/accessibility/key_offer.hpp"
#include "main/shell/shell_failure.hpp"
#include "platform/window_system.hpp"
#include "ui/fonts.hpp"
#include "ui/frame.hpp"
#include "ui/repaint_requests.hpp"
#include "ui/theme.hpp"

namespace quenlari {

namespace {

using Clock = std::chrono::steady_clock;

// Frames drawn after each input event, so hover, press and release all settle.
constexpr int frames_after_input = 3;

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
void on_refresh(GLFWwindow*) { note_input(); }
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

// Replaces the first screen's fonts with every face, between two frames.
bool use_all_fonts(ImGuiIO& io, float scale) {
  std::unique_ptr<ImFontAtlas, AtlasDeleter> all(IM_NEW(ImFontAtlas)());
  bake_fonts(*all, scale, FontSet::all);
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  IM_DELETE(io.Fonts);
  io.Fonts = all.release();
  use_fonts(io, scale);
  return ImGui_ImplOpenGL3_CreateFontsTexture();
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
  if (glfwInit() != GLFW_TRUE) return std::unexpected(failure("the event loop could not start"));
  shell.glfw_started = true;
  end_on_display_loss();

  // The first screen's fonts are baked while the window and its graphics context open, at the
  // scale of the monitor the window opens on; the rest right after the first frame (baking all
  // of them took longer than opening the window). (Declared in this order, the baking is over
  // before the atlas could go.)
  const float baked_scale = primary_monitor_scale();
  std::unique_ptr<ImFontAtlas, AtlasDeleter> atlas(IM_NEW(ImFontAtlas)());
  std::thread baking([fonts = atlas.get(), baked_scale] { bake_fonts(*fonts, baked_scale, FontSet::first_screen); });
  // Joined on every way out (std::jthread would do it, but macOS's libc++ does not have it yet).
  const struct JoinBaking {
    std::thread& thread;
    ~JoinBaking() {
      if (thread.joinable()) thread.join();
    }
  } join_baking{baking};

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

  // Points are screen coordinates on macOS; elsewhere screen coordinates are pixels, so the
  // toolkit's coordinates are scaled by the monitor's content scale.
  float content_scale = 1.0f;
  {
    float x = 1.0f;
    float y = 1.0f;
    glfwGetWindowContentScale(shell.window, &x, &y);
    content_scale = std::max(x, 1.0f);
  }
  const float points_to_window = platform::window_sizes_in_points() ? 1.0f : content_scale;
  glfwSetWindowSizeLimits(shell.window, static_cast<int>(static_cast<float>(settings.min_width) * points_to_window),
                          static_cast<int>(static_cast<float>(settings.min_height) * points_to_window),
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

  IMGUI_CHECKVERSION();
  baking.join();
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
  bool all_fonts = false;
  if (content_scale == baked_scale) {
    use_fonts(io, content_scale);
  } else {
    install_fonts(io, content_scale);  // the window opened on another monitor
    all_fonts = true;
  }
  if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) {
    return std::unexpected("the graphics device could not be set up: the renderer's shaders or font texture failed");
  }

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

  // A failure after start ends the shell like one at start; a running worker may still use
  // what teardown would destroy, so then the process ends at once (as on a normal close).
  const auto stop = [&handler](std::string description) -> std::expected<void, std::string> {
    if (handler->operation_running()) {
      print_failure(description);
      std::_Exit(1);
    }
    return std::unexpected(std::move(description));
  };

  int frames_left = frames_after_input;
  while (glfwWindowShouldClose(shell.window) == GLFW_FALSE) {
    // Errors are looked at around the event wait and the buffer swap only: elsewhere GLFW also
    // reports harmless ones (a clipboard without text, say).
    last_error_code = 0;
    if (frames_left > 0) {
      glfwPollEvents();
    } else if (const std::optional<Clock::time_point> deadline = shell.drawing->deadline()) {
      const double seconds = std::chrono::duration<double>(*deadline - Clock::now()).count();
      if (seconds > 0.0) {
        glfwWaitEventsTimeout(seconds);
      } else {
        glfwPollEvents();
      }
    } else {
      glfwWaitEvents();
    }
    if (last_error_code != 0) return stop(failure("the event loop failed"));
    if (input_seen.exchange(false)) frames_left = std::max(frames_left, frames_after_input);
    if (shell.drawing->take_repaint()) frames_left = std::max(frames_left, 1);
    if (shell.drawing->take_deadline(Clock::now())) frames_left = std::max(frames_left, 1);
    if (frames_left == 0) continue;
    --frames_left;

    if (accessibility) accessibility->before_frame();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    if (points_to_window != 1.0f) {
      io.DisplaySize = ImVec2(io.DisplaySize.x / points_to_window, io.DisplaySize.y / points_to_window);
      io.DisplayFramebufferScale =
          ImVec2(io.DisplayFramebufferScale.x * points_to_window, io.DisplayFramebufferScale.y * points_to_window);
      if (ImGui::IsMousePosValid(&io.MousePos)) {
        io.MousePos = ImVec2(io.MousePos.x / points_to_window, io.MousePos.y / points_to_window);
      }
    }
    ImGui::NewFrame();
    handler->results_step();
    Rect bounds;
    {
      WindowFrame frame;
      bounds = frame.bounds();
      handler->draw(bounds);
    }
    ImGui::Render();

    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(shell.window, &width, &height);
    glViewport(0, 0, width, height);
    const ImVec4 fill = to_vec4(colours::window_fill);
    glClearColor(fill.x, fill.y, fill.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    last_error_code = 0;
    glfwSwapBuffers(shell.window);
    if (last_error_code != 0) return stop(failure("the graphics device failed"));

    if (accessibility) accessibility->after_frame(bounds, {window_origin, points_to_window}, window_focused);
    if (!all_fonts) {
      // On this thread: a baker beside a live toolkit context would share its counters.
      if (!use_all_fonts(io, content_scale)) {
        return stop("the graphics device could not be set up: the renderer's font texture failed");
      }
      all_fonts = true;
    }
    hand_over_key_changes();
    if (key_changes.waiting()) frames_left = std::max(frames_left, 1);
  }

  if (handler->operation_running()) {
    // The worker may still use what teardown would destroy: end here, output flushed.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  handler.reset();
  return {};
}

}  // namespace quenlari
