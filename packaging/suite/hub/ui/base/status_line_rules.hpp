#pragma once
// What the status line shows, as rules without drawing: the running operation (its status text, or
// a download's share and text), otherwise the notice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quenlari {

struct DownloadView {
  std::uint64_t received = 0;  // the shared byte counter, loaded once for this frame
  std::uint64_t expected = 0;  // the package's size
};

struct StatusLineView {
  bool running = false;                  // an operation is running
  std::string_view status_text;          // its status text
  std::optional<DownloadView> download;  // present only for an install
  std::string_view notice;               // empty: no notice
  bool notice_is_error = false;
};

// What the status line shows, decided once from a view: the download's bar, else the spinner
// with the operation's text, else the notice, else nothing.
struct DownloadStatus {
  float fraction = 0;  // 0 … 1
  std::string text;
  bool operator==(const DownloadStatus&) const = default;
};
struct OperationStatus {
  std::string text;  // next to the spinner
  bool operator==(const OperationStatus&) const = default;
};
struct NoticeStatus {
  std::string text;
  bool error = false;
  bool operator==(const NoticeStatus&) const = default;
};

using StatusLine = std::variant<std::monostate, DownloadStatus, OperationStatus, NoticeStatus>;

// received ÷ max(expected, 1) in single precision, at most 1.
float download_fraction(const DownloadView& download);

// "Загрузка  {:.1} из {:.1} МБ" in mebibytes below a full bar; "Проверяем файлы и устанавливаем…" at 1.
std::string download_text(const DownloadView& download);

StatusLine status_line(const StatusLineView& view);

}  // namespace quenlari
