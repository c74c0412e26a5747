#include <atomic>

#include "ui/screens/screens.hpp"
#include "ui/status_line.hpp"

namespace quenlari::screens {

void draw_app_status_line(const HubApp& app, Rect area) {
  StatusLineView view;
  if (app.pending) {
    view.running = true;
    view.status_text = app.pending->status_text;
    if (const auto& progress = app.pending->progress) {
      // Loaded once: the bar and its text show the same count.
      view.download = DownloadView{progress->counter->load(std::memory_order_relaxed), progress->expected_size};
    }
  }
  view.notice = app.notice.text;
  view.notice_is_error = app.notice.error;
  draw_status_line(area, view);
}

}  // namespace quenlari::screens
