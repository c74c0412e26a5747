#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "main/build_info.hpp"
#include "main/dispatcher.hpp"
#include "main/frame.hpp"
#include "main/hub_app.hpp"
#include "main/shell/platform_accessibility.hpp"
#include "main/window_shell.hpp"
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
    run_frame(app_, env_, [window](HubApp& app) { return screens::draw_frame(app, window); });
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
    std::fputs((quenlari::build_info_line() + "\n").c_str(), stdout);
    return 0;
  }
  quenlari::WindowSettings settings = quenlari::hub_window_settings();
  settings.accessibility = quenlari::start_platform_accessibility;
  const auto shown = quenlari::run_window(settings, [](quenlari::AppEnvironment environment) {
    return std::unique_ptr<quenlari::FrameHandler>(std::make_unique<quenlari::HubWindow>(std::move(environment)));
  });
  if (!shown) {
    std::fputs(("Error: " + shown.error() + "\n").c_str(), stderr);
    return 1;
  }
  return 0;
}
