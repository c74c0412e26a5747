// CPU time of one frame of each screen, drawn headless with the hub's fonts and theme:
// "frame_cpu_ms: <median of the workspace's Library section>" and one line per screen.
#include <time.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "api/records.hpp"
#include "cpu_clock.hpp"
#include "api/session_rules.hpp"
#include "main/hub_app.hpp"
#include "signed_in_app.hpp"
#include "stats.hpp"
#include "support/ui_harness.hpp"
#include "ui/screens/screens.hpp"

namespace {

using namespace quenlari;
using namespace quenlari::bench;

HubApp signed_in_app() {
  const std::int64_t later = unix_now() + 30 * 86400;
  HubApp app = signed_in_base(later);
  LibrarySnapshot& snapshot = *app.snapshot;
  for (const auto& product : snapshot.catalog.products) {
    if (snapshot.account.entitlements.size() < 8) {
      snapshot.account.entitlements.push_back({product.id, product.id, later});
      snapshot.packages.push_back({product.id, "macos", "arm64", "1.2.0", std::string(64, 'a'), 52428800,
                                   "/v2/packages/" + product.id + "/macos/" + std::string(64, 'a'),
                                   product.id + ".zip"});
    }
  }
  snapshot.account.orders.push_back({"ord_1", "video", {}, 1068, "pending"});
  app.own_set_page.own_set = {"pdf", "photo", "video"};
  return app;
}

double median_frame_ms(testing::UiHarness& ui, const testing::UiHarness::Draw& draw) {
  ui.frames(20, draw);  // warm-up: fonts, layout caches
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) {
    const double start = thread_cpu_ms();
    ui.frame(draw);
    times.push_back(thread_cpu_ms() - start);
  }
  return median(std::move(times));
}

}  // namespace

int main() {
  testing::UiHarness ui(1110.0f, 750.0f);
  const Rect window{0, 0, 1110, 750};

  HubApp signed_out;
  const double sign_in = median_frame_ms(ui, [&] { screens::draw_frame(signed_out, window); });

  HubApp app = signed_in_app();
  std::vector<std::pair<std::string, double>> sections;
  for (const auto& [name, section] :
       {std::pair{"library", Section::Library}, std::pair{"updates", Section::Updates},
        std::pair{"subscriptions", Section::Subscriptions}, std::pair{"own_set", Section::OwnSetPage}}) {
    app.workspace.section = section;
    sections.emplace_back(name, median_frame_ms(ui, [&] { screens::draw_frame(app, window); }));
  }

  std::printf("frame_cpu_ms: %.3f\n", sections.front().second);
  std::printf("frame_cpu_ms_sign_in: %.3f\n", sign_in);
  for (const auto& [name, ms] : sections) std::printf("frame_cpu_ms_%s: %.3f\n", name.c_str(), ms);
  return 0;
}
