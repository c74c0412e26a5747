#include "main/hub_app.hpp"

#include <atomic>

#include "install/activation.hpp"
#include "install/program_layout.hpp"
#include "ui/status_line.hpp"

namespace quenlari {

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

StatusLineView status_line_view(const HubApp& app) {
  StatusLineView view;
  if (app.pending) {
    view.running = true;
    view.status_text = app.pending->status_text;
    if (const auto& progress = app.pending->progress) {
      view.download = DownloadView{progress->counter->load(std::memory_order_relaxed), progress->expected_size};
    }
  }
  view.notice = app.notice.text;
  view.notice_is_error = app.notice.error;
  return view;
}

StatusLine status_line(const HubApp& app) { return status_line(status_line_view(app)); }

bool shows_status_line(const HubApp& app) { return app.busy() || !app.notice.text.empty(); }

}  // namespace quenlari
