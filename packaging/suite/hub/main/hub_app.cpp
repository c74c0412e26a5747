#include "main/hub_app.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "install/activation.hpp"
#include "install/program_layout.hpp"

namespace quenlari {
namespace {

constexpr double bytes_per_megabyte = 1048576.0;
constexpr std::string_view installing_text = "Проверяем файлы и устанавливаем…";

}  // namespace

void reset_to_signed_out(HubApp& app) {
  app.snapshot.reset();
  app.request_form.reset();
  app.saved_focus.reset();
  app.focus_restore.reset();
  app.own_set.clear();
  app.search_text.clear();
  app.password_text.clear();
  app.recovery_code_text.clear();
  app.focus_login_pending = true;
  app.offer_retry = false;
  app.auth_mode = AuthMode::SignIn;
  app.library_filter = 0;
  app.section = Section::Library;
}

void rescan_installed(HubApp& app) {
  std::map<std::string, std::string> found;
  for (const auto id : program_ids) {
    if (auto version = installed_version(id)) found.emplace(std::string(id), std::move(*version));
  }
  app.installed = std::move(found);
}

bool take_pending_focus(HubApp& app) {
  if (!app.focus_login_pending || app.busy()) return false;
  app.focus_login_pending = false;
  return true;
}

std::optional<WidgetId> take_focus_restore(HubApp& app) {
  auto control = app.focus_restore;
  app.focus_restore.reset();
  return control;
}

Screen choose_screen(const HubApp& app) {
  if (!app.signed_in()) return Screen::SignIn;
  return app.request_form ? Screen::Request : Screen::Workspace;
}

DownloadStatus download_status(std::uint64_t received, std::uint64_t expected) {
  const auto divisor = std::max<std::uint64_t>(expected, 1);
  const auto fraction =
      std::min(1.0F, static_cast<float>(static_cast<double>(received) / static_cast<double>(divisor)));
  if (fraction >= 1.0F) return DownloadStatus{fraction, std::string(installing_text)};
  // One decimal of mebibytes; ".1f", since a bare ".1" would count significant digits.
  const double received_mb = static_cast<double>(received) / bytes_per_megabyte;
  const double expected_mb = static_cast<double>(expected) / bytes_per_megabyte;
  return DownloadStatus{fraction, fmt::format("Загрузка  {:.1f} из {:.1f} МБ", received_mb, expected_mb)};
}

StatusLine status_line(const HubApp& app) {
  if (app.pending) {
    if (const auto& progress = app.pending->progress) {
      return download_status(progress->counter->load(std::memory_order_relaxed), progress->expected_size);
    }
    return OperationStatus{app.pending->status_text};
  }
  if (!app.notice.text.empty()) return NoticeStatus{app.notice.text, app.notice.error};
  return std::monostate{};
}

}  // namespace quenlari
