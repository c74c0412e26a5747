#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "api/client/transport.hpp"
#include "main/build_info.hpp"
#include "main/dispatcher.hpp"
#include "main/hub_app.hpp"
#include "main/shell/shell_failure.hpp"
#include "main/shell/accessibility/platform_accessibility.hpp"
#include "main/shell/window_shell.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"

namespace quenlari {
namespace {

// What the window shell drives: the application state and what the dispatcher needs.
class HubWindow final : public FrameHandler {
 public:
  explicit HubWindow(AppEnvironment environment) {
    env_.drawing_context = std::move(environment.drawing);
    env_.focused_control = [] { return focused_widget(); };
    app_.icons = std::move(environment.icons);
    start_up(app_, env_);
  }

  void results_step() override { quenlari::results_step(app_, env_); }

  void draw(Rect window) override {
    // The screen that the state calls for, then the one action the customer raised in it.
    if (auto action = screens::draw_frame(app_, window)) dispatch(app_, std::move(*action), env_);
    // A tooltip waiting for the pointer to rest needs a frame when it is due, input or not.
    if (const auto wait = tooltip_wait()) env_.drawing_context->request_repaint_after(*wait);
    // A field given the focus by code (after a failed sign-in, say) takes it in the next frame,
    // and so does the heir of a control that left the screen.
    if (focus_settling() || app_.focus.restore) env_.drawing_context->request_repaint();
  }

  bool operation_running() const override { return app_.busy(); }

 private:
  HubApp app_;
  Environment env_;
};

}  // namespace
}  // namespace quenlari

int main(int argc, char** argv) {
  // A peer that closes a connection mid-write must give the HTTPS client an error, not end the
  // process: libcurl's no-signal mode does not cover SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  if (quenlari::choose_mode(argc, argv) == quenlari::RunMode::build_info) {
    // A line that did not reach its reader (a full disk, a closed pipe) is a failure.
    const bool written = std::fputs((quenlari::build_info_line() + "\n").c_str(), stdout) >= 0;
    return written && std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Before any thread exists: the HTTPS library's set-up briefly touches the environment.
  quenlari::prepare_transport();
  quenlari::WindowSettings settings = quenlari::hub_window_settings();
  settings.accessibility = quenlari::start_platform_accessibility;
  const auto shown = quenlari::run_window(settings, [](quenlari::AppEnvironment environment) {
    return std::unique_ptr<quenlari::FrameHandler>(std::make_unique<quenlari::HubWindow>(std::move(environment)));
  });
  if (!shown) {
    quenlari::print_failure(shown.error());
    return 1;
  }
  return 0;
}
