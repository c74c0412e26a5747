// What the accessibility bridge costs the window: CPU time of a frame of the workspace's Library
// section, drawn headless at 60 frames a second, without the bridge and with it publishing every
// frame to a running AT-SPI bridge. The screen alternates between two filter chips every few
// frames, so states change and events flow as they do while a customer works.
//
//   quenlari-accessibility-bench LABEL   (run on a D-Bus session with the accessibility bus)
//
// Prints "frame_cpu_ms_no_bridge", "frame_cpu_ms_bridge_LABEL" (the UI thread) and
// "frame_process_cpu_ms_bridge_LABEL" (the whole process, the bridge's thread included), medians
// over paced frames, and "bridge_frame_cpu_ratio_LABEL" (with ÷ without, UI thread).
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/records.hpp"
#include "cpu_clock.hpp"
#include "api/session_rules.hpp"
#include "main/hub_app.hpp"
#include "main/shell/accessibility/platform_accessibility.hpp"
#include "signed_in_app.hpp"
#include "stats.hpp"
#include "support/ui_harness.hpp"
#include "ui/repaint_requests.hpp"
#include "ui/screens/screens.hpp"

namespace {

using namespace quenlari;
using namespace quenlari::bench;
using namespace std::chrono_literals;

HubApp signed_in_app() {
  const std::int64_t later = unix_now() + 30 * 86400;
  HubApp app = signed_in_base(later);
  LibrarySnapshot& snapshot = *app.snapshot;
  for (const auto& product : snapshot.catalog.products) {
    snapshot.account.entitlements.push_back({product.id, product.id, later});
  }
  return app;
}

struct Figures {
  double ui_ms = 0.0;
  double process_ms = 0.0;
};

// Frames paced at 60 a second, in alternating runs of 20 without and with the bridge called
// around each frame as the shell does (alternating, so a busy machine weighs on both alike).
std::pair<Figures, Figures> paced_frames(testing::UiHarness& ui, HubApp& app, AccessibilityBridge* bridge,
                                         int count) {
  const Rect window{0, 0, 1110, 750};
  const auto draw = [&] { screens::draw_frame(app, window); };
  std::vector<double> ui_times[2];
  std::vector<double> process_times[2];
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    app.workspace.library_filter = (i / 10) % 2 == 0 ? LibraryFilter::All : LibraryFilter::BySubscription;
    const int with = (i / 20) % 2;
    const double ui_start = thread_cpu_ms();
    const double process_start = process_cpu_ms();
    if (with) bridge->before_frame();
    ui.frame(draw);
    if (with) bridge->after_frame(window, {}, true);
    ui_times[with].push_back(thread_cpu_ms() - ui_start);
    next += 16ms;
    std::this_thread::sleep_until(next);
    // The bridge's thread works between frames: count the whole interval for the process.
    process_times[with].push_back(process_cpu_ms() - process_start);
  }
  return {{median(ui_times[0]), median(process_times[0])}, {median(ui_times[1]), median(process_times[1])}};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string label = argc > 1 ? argv[1] : "listening";
  testing::UiHarness ui(1110.0f, 750.0f);
  HubApp app = signed_in_app();
  app.workspace.section = Section::Library;

  auto drawing = std::make_shared<RepaintRequests>([] {});
  const std::unique_ptr<AccessibilityBridge> bridge = start_platform_accessibility(drawing);
  if (!bridge) return 1;
  paced_frames(ui, app, bridge.get(), 120);  // warm-up; the bridge registers on the bus meanwhile
  const auto [without, with] = paced_frames(ui, app, bridge.get(), 800);

  std::printf("frame_cpu_ms_no_bridge: %.3f\n", without.ui_ms);
  std::printf("frame_cpu_ms_bridge_%s: %.3f\n", label.c_str(), with.ui_ms);
  std::printf("frame_process_cpu_ms_bridge_%s: %.3f\n", label.c_str(), with.process_ms);
  std::printf("bridge_frame_cpu_ratio_%s: %.3f\n", label.c_str(), with.ui_ms / without.ui_ms);
  return 0;
}
