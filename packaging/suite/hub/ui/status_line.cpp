#include "ui/status_line.hpp"

#include <algorithm>

#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari {

void draw_status_line(Rect rect, const StatusLineView& view) {
  const StatusLine line = status_line(view);
  if (const auto* download = std::get_if<DownloadStatus>(&line)) {
    // What started is heard once; the bar's value then at the screen reader's own pace.
    announce_politely(rect.shrunk(0.0f, 6.0f), view.status_text);
    draw_progress_bar(rect.shrunk(0.0f, 6.0f), download->fraction, download->text);
  } else if (const auto* running = std::get_if<OperationStatus>(&line)) {
    draw_spinner({rect.x, rect.y + 5.0f, 22.0f, 22.0f});
    draw_status_label({rect.x + 32.0f, rect.y + 5.0f, std::max(rect.width - 32.0f, 1.0f), 22.0f}, running->text, true,
                      colours::muted, 13.0f);
  } else if (const auto* notice = std::get_if<NoticeStatus>(&line)) {
    draw_notice_text(rect, notice->text, notice->error);
  }
}

}  // namespace quenlari
