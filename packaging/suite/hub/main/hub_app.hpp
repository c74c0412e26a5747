#pragma once
// The one object that holds everything the window shows. It lives on the UI thread; screens
// read it and write only their own fields, everything else changes through an Action or a
// result (see dispatcher.hpp).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "api/library_snapshot.hpp"
#include "main/actions.hpp"
#include "main/one_shot_channel.hpp"
#include "main/procedures.hpp"
#include "main/request_form.hpp"
#include "ui/icons.hpp"
#include "ui/selection/pricing.hpp"
#include "ui/status_line.hpp"
#include "ui/widget_id.hpp"

namespace quenlari {

struct Notice {
  std::string text;  // empty: no notice
  bool error = false;
  bool operator==(const Notice&) const = default;
};

// The download of an Install, as far as the window sees it.
struct DownloadProgress {
  std::string program_id;
  std::shared_ptr<ProgressCounter> counter;  // shared with the worker; relaxed loads and stores
  std::uint64_t expected_size = 0;
};

struct PendingOperation {
  OneShotReceiver<OperationResult> receiver;
  std::string status_text;
  std::optional<DownloadProgress> progress;  // only for Install
};

struct HubApp {
  std::optional<RequestForm> request_form;  // only while signed in
  std::optional<PendingOperation> pending;  // at most one operation at a time

  std::string login_text;
  std::string password_text;
  std::string recovery_code_text;
  std::string search_text;
  Notice notice;

  // When the last library refresh was started or last succeeded.
  std::chrono::steady_clock::time_point last_refresh = std::chrono::steady_clock::now();
  IconTable icons;  // the program images, uploaded at start
  std::optional<LibrarySnapshot> snapshot;  // present exactly while signed in

  // The control that had the keyboard focus when the request screen opened.
  std::optional<WidgetId> saved_focus;
  // A control to give the keyboard focus to when it is next drawn (closing the request screen).
  std::optional<WidgetId> focus_restore;

  OwnSet own_set;
  std::map<std::string, std::string> installed;  // program id → installed version

  bool show_password = false;
  bool focus_login_pending = true;
  bool offer_retry = false;
  AuthMode auth_mode = AuthMode::SignIn;
  int library_filter = 0;  // 0 "Все", 1 "По подписке", 2 "Установленные"
  Section section = Section::Library;

  bool signed_in() const { return snapshot.has_value(); }
  bool busy() const { return pending.has_value(); }
};

// Back to the sign-in screen in its sign-in mode. The login text, the show-password box, the
// installed map and the notice stay; the caller sets the notice.
void reset_to_signed_out(HubApp& app);

// Replaces the installed map with the version of every installed program, in the order of the
// built-in program table.
void rescan_installed(HubApp& app);

// ---- Keyboard focus ------------------------------------------------------------------------

// True once when a screen should give its first control the keyboard focus now: the flag is
// set and no operation runs. Clears the flag.
bool take_pending_focus(HubApp& app);

// The control that should get the keyboard focus back when it is drawn this frame, once.
std::optional<WidgetId> take_focus_restore(HubApp& app);

// ---- Screens -------------------------------------------------------------------------------

enum class Screen { SignIn, Workspace, Request };

Screen choose_screen(const HubApp& app);

// ---- Status line ---------------------------------------------------------------------------

// The status line's view of the running operation (the download's counter loaded once, so the
// bar and its text show the same count) and of the notice; what it shows follows from the view
// (ui/status_line.hpp).
StatusLineView status_line_view(const HubApp& app);

// What the status line shows: the progress of an Install, else the running operation's text,
// else the notice, else nothing.
StatusLine status_line(const HubApp& app);

// An operation runs or a notice is showing: the screens make room for the status line.
bool shows_status_line(const HubApp& app);

}  // namespace quenlari
