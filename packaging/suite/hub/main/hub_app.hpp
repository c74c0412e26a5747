#pragma once
// The one object that holds everything the window shows. It lives on the UI thread; screens
// read it and write only the form texts, the library filter and their own view state directly;
// everything else changes through an Action or a result (see dispatcher.hpp).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/library_snapshot.hpp"
#include "main/actions.hpp"
#include "main/one_shot_channel.hpp"
#include "main/procedures.hpp"
#include "main/request_form.hpp"
#include "ui/base/icon_table.hpp"
#include "ui/selection/pricing.hpp"
#include "ui/base/status_line_rules.hpp"
#include "ui/base/widget_id.hpp"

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

// The sign-in, registration and password-reset form. The login text and the show-password box
// outlive a sign-out; the rest starts afresh.
struct SignInForm {
  std::string login_text;  // kept across mode switches and failed attempts
  std::string password_text;
  std::string recovery_code_text;
  bool show_password = false;
  bool offer_retry = false;  // "Повторить вход"
  AuthMode auth_mode = AuthMode::SignIn;
};

// What the signed-in workspace shows besides the snapshot.
struct WorkspaceView {
  Section section = Section::Library;
  LibraryFilter library_filter = LibraryFilter::All;
  std::string search_text;
  // A section was chosen on this workspace: its title is heard (the focus stays on the section's
  // item, so nothing else tells a screen reader's user the page changed).
  bool section_chosen = false;
};

// The own set and what its page remembers between frames besides the toolkit's scroll and
// open states.
struct OwnSetPageState {
  OwnSet own_set;
  // The program ticked last: its order line is brought into view once it is drawn.
  std::optional<std::string> reveal_line;
  // The card or "×" that had keyboard focus in the last frame: gaining focus scrolls it in.
  WidgetId focused = 0;
};

// The sign-in form's fields, in the order they are drawn.
enum class SignInField { login, recovery_code, password };

struct KeyboardFocus {
  // Give the first control of the screen (a sign-in field, or the request screen's secondary
  // button) the keyboard focus at the next chance.
  bool login_pending = true;
  // Which sign-in field that is: the login, or the field the customer must type again.
  SignInField sign_in_field = SignInField::login;
  // After signing in: the current section's sidebar item takes the focus, so Tab goes on from
  // there into the page.
  bool section_pending = false;
  // The control that had the keyboard focus when the request screen opened.
  std::optional<WidgetId> saved;
  // A control to give the keyboard focus to when it is next drawn (closing the request screen).
  std::optional<WidgetId> restore;
  // The last frame's controls in reading order and the one with keyboard focus, for the focus to
  // go on from when that one leaves the screen.
  std::vector<WidgetId> last_controls;
  std::optional<WidgetId> last_focused;
};

struct HubApp {
  std::optional<RequestForm> request_form;  // only while signed in
  std::optional<PendingOperation> pending;  // at most one operation at a time
  std::optional<LibrarySnapshot> snapshot;  // present exactly while signed in
  Notice notice;

  SignInForm sign_in;
  WorkspaceView workspace;
  OwnSetPageState own_set_page;
  KeyboardFocus focus;

  std::map<std::string, std::string> installed;  // program id → installed version
  // When the last library refresh was started or last succeeded.
  std::chrono::steady_clock::time_point last_refresh = std::chrono::steady_clock::now();
  IconTable icons;  // the program images, uploaded at start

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

// The sign-in field a failed attempt sends the customer back to: the field its text names (the
// login rule, a taken login, the recovery code), else the emptied password field.
SignInField field_to_correct(std::string_view failure);

// The sign-in screen gives `field` the keyboard focus at the next chance.
void focus_sign_in_field(HubApp& app, SignInField field);

// ---- Screens -------------------------------------------------------------------------------

enum class Screen { SignIn, Workspace, Request };

Screen choose_screen(const HubApp& app);

// ---- Status line ---------------------------------------------------------------------------

// The status line's view of the running operation (the download's counter loaded once, so the
// bar and its text show the same count) and of the notice; what it shows follows from the view
// (ui/base/status_line_rules.hpp).
StatusLineView status_line_view(const HubApp& app);

// What the status line shows: the progress of an Install, else the running operation's text,
// else the notice, else nothing.
StatusLine status_line(const HubApp& app);

// An operation runs or a notice is showing: the screens make room for the status line.
bool shows_status_line(const HubApp& app);

}  // namespace quenlari
