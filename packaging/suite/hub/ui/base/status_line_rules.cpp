#include "ui/base/status_line_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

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

}  // namespace quenlari
