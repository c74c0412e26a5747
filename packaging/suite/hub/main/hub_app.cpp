#include "main/hub_app.hpp"

#include <atomic>
#include <utility>

#include "api/client/account.hpp"
#include "install/activation.hpp"
#include "install/program_layout.hpp"
#include "ui/base/status_line_rules.hpp"

namespace quenlari {

void reset_to_signed_out(HubApp& app) {
  app.snapshot.reset();
  app.request_form.reset();
  SignInForm form;  // keeps only what the customer left in the login field and the check box
  form.login_text = std::move(app.sign_in.login_text);
  form.show_password = app.sign_in.show_password;
  app.sign_in = std::move(form);
  app.workspace = WorkspaceView{};
  app.own_set_page = OwnSetPageState{};
  app.focus = KeyboardFocus{};
  // A login kept from before (a changed password, an expired session) needs only the password.
  if (!app.sign_in.login_text.empty()) app.focus.sign_in_field = SignInField::password;
}

void rescan_installed(HubApp& app) {
  std::map<std::string, std::string> found;
  for (const auto id : program_ids) {
    if (auto version = installed_version(id)) found.emplace(std::string(id), std::move(*version));
  }
  app.installed = std::move(found);
}

bool take_pending_focus(HubApp& app) {
  if (!app.focus.login_pending || app.busy()) return false;
  app.focus.login_pending = false;
  return true;
}

std::optional<WidgetId> take_focus_restore(HubApp& app) { return std::exchange(app.focus.restore, std::nullopt); }

SignInField field_to_correct(std::string_view failure) {
  if (failure == texts::login_rule || failure == texts::registered_sign_in_refused) return SignInField::login;
  if (failure == texts::recovery_code_empty || failure == texts::recovery_code_refused) {
    return SignInField::recovery_code;
  }
  return SignInField::password;
}

void focus_sign_in_field(HubApp& app, SignInField field) {
  app.focus.login_pending = true;
  app.focus.sign_in_field = field;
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
