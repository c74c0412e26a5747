#include "ui/status_line.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace quenlari {

float download_fraction(const DownloadView& download) {
  const float fraction =
      static_cast<float>(download.received) / static_cast<float>(std::max<std::uint64_t>(download.expected, 1));
  return std::min(fraction, 1.0f);
}

std::string download_text(const DownloadView& download) {
  if (download_fraction(download) >= 1.0f) return "Проверяем файлы и устанавливаем…";
  constexpr double mebibyte = 1048576.0;
  return fmt::format("Загрузка  {:.1f} из {:.1f} МБ", static_cast<double>(download.received) / mebibyte,
                     static_cast<double>(download.expected) / mebibyte);
}

StatusLine status_line(const StatusLineView& view) {
  if (view.running && view.download) {
    return DownloadStatus{download_fraction(*view.download), download_text(*view.download)};
  }
  if (view.running) return OperationStatus{std::string(view.status_text)};
  if (!view.notice.empty()) return NoticeStatus{std::string(view.notice), view.notice_is_error};
  return std::monostate{};
}

void draw_status_line(Rect rect, const StatusLineView& view) {
  const StatusLine line = status_line(view);
  if (const auto* download = std::get_if<DownloadStatus>(&line)) {
    draw_progress_bar(rect.shrunk(0.0f, 6.0f), download->fraction, download->text);
  } else if (const auto* running = std::get_if<OperationStatus>(&line)) {
    draw_spinner({rect.x, rect.y + 5.0f, 22.0f, 22.0f});
    draw_label({rect.x + 32.0f, rect.y + 5.0f, std::max(rect.width - 32.0f, 1.0f), 22.0f}, running->text, true,
               colours::muted, 13.0f);
  } else if (const auto* notice = std::get_if<NoticeStatus>(&line)) {
    draw_notice_text(rect, notice->text, notice->error);
  }
}

}  // namespace quenlari
