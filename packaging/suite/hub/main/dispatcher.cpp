#include "main/dispatcher.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "api/ascii_text.hpp"
#include "api/client/requests.hpp"
#include "api/session_rules.hpp"
#include "api/unicode_text.hpp"
#include "main/url_opener.hpp"
#include "ui/selection/own_set.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

Notice error_notice(std::string_view text) { return Notice{std::string(text), true}; }
Notice success_notice(std::string_view text) { return Notice{std::string(text), false}; }

// The login as the service knows it: no surrounding white space, ASCII letters in lower case.
// The field keeps what was typed.
std::string normalised_login(std::string_view typed) { return ascii_lower(trim_unicode_space(typed)); }

// Once the form is sent or changes mode, the password and recovery code it held are gone, the
// password hidden again and no retry offered: the login text alone stays.
void forget_secrets(SignInForm& form) {
  form.password_text.clear();
  form.recovery_code_text.clear();
  form.show_password = false;
  form.offer_retry = false;
}

void start_operation(HubApp& app, const Environment& env, OperationInput input, std::string_view status,
                     std::optional<DownloadProgress> progress = std::nullopt) {
  if (app.busy()) return;
  app.notice = Notice{};
  auto receiver = start_operation_thread(std::move(input), env.services, env.drawing_context, env.start_worker);
  if (!receiver) {
    app.notice = error_notice(texts::operation_not_started);
    return;
  }
  app.pending = PendingOperation{std::move(*receiver), std::string(status), std::move(progress)};
}

void open_request_form(HubApp& app, const Environment& env, std::variant<OfferRequest, SetRequest> request) {
  if (!app.signed_in()) return;  // the request screen exists only while signed in
  // Back from the request screen the page is the one left: not announced again.
  app.workspace.section_chosen = false;
  auto number = new_request_number();
  if (!number) {
    app.notice = error_notice(texts::request_number_failed);
    return;
  }
  app.request_form = RequestForm{std::move(request), std::move(*number)};
  app.focus.saved = env.focused_control();
  app.notice = Notice{};
  app.focus.login_pending = true;
}

void close_request_form(HubApp& app) {
  app.request_form.reset();
  app.focus.saved.reset();
}

// A set request never carries a program the customer may not ask for. The page offers none, but
// a selection can still hold one (a grant that arrived with a refresh, a frame drawn before it):
// the program is dropped from the own set and the request is not built, so the customer sees the
// set and its price without it before asking again.
bool set_request_allowed(HubApp& app, const SetQuote& quote) {
  if (!app.snapshot) return true;  // signed out: nothing opens
  const Account& account = app.snapshot->account;
  const bool dropped = drop_unavailable_programs(app.own_set_page.own_set, account);
  return !dropped && may_request(quote, account);
}

// The own-set page's edits. Ticking a program in brings its order line into view; an edit
// clears the notice (a tick refused at the reach changes nothing).
void edit_own_set(HubApp& app, OwnSetEdit edit) {
  if (!app.snapshot) return;  // signed out
  const LibrarySnapshot& snapshot = *app.snapshot;
  OwnSetPageState& page = app.own_set_page;
  const bool edited =
      std::visit(Overloaded{
                     [&](TickProgram& tick) {
                       if (!toggle_program(page.own_set, tick.program_id, snapshot.catalog, snapshot.account))
                         return false;
                       if (page.own_set.contains(tick.program_id)) page.reveal_line = std::move(tick.program_id);
                       return true;
                     },
                     [&](SelectAllPrograms&) {
                       select_all_programs(page.own_set, snapshot.catalog, snapshot.account);
                       return true;
                     },
                     [&](ChooseOffer& choose) {
                       if (!offer_conflicts(choose.preset, snapshot.account).choosable()) return false;
                       choose_offer(page.own_set, choose.preset, snapshot.account);
                       return true;
                     },
                     [&](ClearOwnSet&) {
                       clear_own_set(page.own_set);
                       return true;
                     },
                 },
                 edit);
  if (edited) app.notice = Notice{};
}

}  // namespace

std::string order_sent_text(std::uint64_t price) {
  return fmt::format("Заявка на {} отправлена. После подтверждения оплаты обновите библиотеку.",
                     format_rubles(price));
}

std::string account_page_address(const Environment& env) {
  std::string address = env.services.service.expected_origin;
  if (address.empty() || address.back() != '/') address += '/';
  return address + "account/";
}

void dispatch(HubApp& app, Action action, const Environment& env) {
  // One operation at a time: anything asked for meanwhile is dropped without a word. Editing the
  // own set touches nothing an operation uses.
  if (app.busy() && !std::holds_alternative<EditOwnSet>(action)) return;

  std::visit(
      Overloaded{
          [&](SubmitCredentials&) {
            AuthenticateInput input{normalised_login(app.sign_in.login_text), std::move(app.sign_in.password_text),
                                    std::move(app.sign_in.recovery_code_text), app.sign_in.auth_mode};
            forget_secrets(app.sign_in);
            const auto status = app.sign_in.auth_mode == AuthMode::ResetPassword ? texts::reset_password_status
                                                                                 : texts::authenticate_status;
            start_operation(app, env, std::move(input), status);
          },
          [&](SwitchAuthMode& to) {
            app.sign_in.auth_mode = to.mode;
            forget_secrets(app.sign_in);
            app.notice = Notice{};
            focus_sign_in_field(app, SignInField::login);
          },
          [&](Refresh&) {
            auto session = app.signed_in() ? std::optional<Saved>(app.snapshot->session) : env.load_session();
            if (!session) {
              reset_to_signed_out(app);
              return;
            }
            app.sign_in.login_text = session->login;
            app.sign_in.offer_retry = !app.signed_in();
            app.last_refresh = std::chrono::steady_clock::now();
            start_operation(app, env, RefreshInput{std::move(*session)}, texts::refresh_status);
          },
          [&](SignOut&) {
            auto session =
                app.signed_in() ? std::optional<Saved>(app.snapshot->session) : env.services.load_current_session();
            if (!session) {
              reset_to_signed_out(app);
              return;
            }
            start_operation(app, env, SignOutInput{std::move(*session)}, texts::sign_out_status);
          },
          [&](OpenAccountPage&) {
            const auto address = account_page_address(env);
            if (!open_in_browser(env.services.tools.url_opener, address)) {
              app.notice = error_notice(std::string(texts::open_in_browser_prefix) + address);
            }
          },
          [&](ShowSection& to) {
            app.workspace.section = to.section;
            app.workspace.section_chosen = true;
            app.workspace.search_text.clear();
            app.workspace.library_filter = LibraryFilter::All;
            app.notice = Notice{};
            rescan_installed(app);
          },
          [&](OpenOfferRequest& open) { open_request_form(app, env, OfferRequest{std::move(open.product)}); },
          [&](OpenSetRequest& open) {
            if (!set_request_allowed(app, open.quote)) return;
            open_request_form(app, env, SetRequest{std::move(open.quote)});
          },
          [&](AddToOwnSet& add) {
            close_request_form(app);
            if (app.signed_in() && !app.own_set_page.own_set.contains(add.program_id)) {
              toggle_program(app.own_set_page.own_set, add.program_id, app.snapshot->catalog, app.snapshot->account);
            }
            app.workspace.section = Section::OwnSetPage;
            app.notice = Notice{};
            app.workspace.search_text.clear();
          },
          [&](EditOwnSet& edit) { edit_own_set(app, std::move(edit.edit)); },
          [&](CloseRequest&) {
            app.request_form.reset();
            app.focus.restore = app.focus.saved;
            app.focus.saved.reset();
            app.notice = Notice{};
          },
          [&](SendRequest&) {
            if (!app.request_form || !app.signed_in()) return;
            if (const auto* set = std::get_if<SetRequest>(&app.request_form->request);
                set != nullptr && !set_request_allowed(app, set->quote)) {
              // Back to the own set, which shows what is left, as on closing the screen.
              app.focus.restore = app.focus.saved;
              close_request_form(app);
              return;
            }
            // The form stays open while the order runs; a failed attempt re-uses its number.
            start_operation(app, env, OrderInput{*app.request_form, app.snapshot->session}, texts::order_status);
          },
          [&](Install& install) {
            if (!app.signed_in()) return;
            if (!is_entitled(app.snapshot->account, install.package.product)) {
              app.notice = error_notice(texts::check_subscription);
              return;
            }
            DownloadProgress progress{install.package.product, std::make_shared<ProgressCounter>(0),
                                      install.package.size};
            InstallInput input{std::move(install.package), app.snapshot->session, progress.counter};
            start_operation(app, env, std::move(input), texts::install_status, std::move(progress));
          },
          [&](Launch& launch) {
            start_operation(app, env, LaunchInput{std::move(launch.program_id)}, texts::launch_status);
          },
      },
      action);

  env.drawing_context->request_repaint();
}

void apply_result(HubApp& app, OperationResult result) {
  std::visit(Overloaded{
                 [&](Failed& failed) {
                   if (failed.text == texts::expiry) {
                     reset_to_signed_out(app);
                   } else if (app.signed_in()) {
                     rescan_installed(app);
                   } else {
                     // Typing goes on at once in the field to retype or correct.
                     focus_sign_in_field(app, field_to_correct(failed.text));
                   }
                   app.notice = Notice{std::move(failed.text), true};
                 },
                 [&](SignedIn& signed_in) {
                   drop_unavailable_programs(app.own_set_page.own_set, signed_in.snapshot.account);
                   app.sign_in.login_text = signed_in.snapshot.account.login;
                   app.sign_in.offer_retry = false;
                   app.last_refresh = std::chrono::steady_clock::now();
                   const bool has_notice = !signed_in.snapshot.notice.empty();
                   app.notice = Notice{signed_in.snapshot.notice, has_notice};
                   // Only on signing in: a refresh leaves the focus where the customer has it.
                   if (!app.signed_in()) app.focus.section_pending = true;
                   app.snapshot = std::move(signed_in.snapshot);
                   rescan_installed(app);
                 },
                 [&](PasswordChanged&) {
                   reset_to_signed_out(app);
                   app.notice = success_notice(texts::password_changed);
                 },
                 [&](SignedOut& signed_out) {
                   reset_to_signed_out(app);
                   app.sign_in.login_text.clear();
                   app.focus.sign_in_field = SignInField::login;
                   app.notice = signed_out.warning ? Notice{std::move(*signed_out.warning), true}
                                                   : success_notice(texts::signed_out);
                 },
                 [&](OrderPlaced& placed) {
                   if (placed.order.product == whole_suite_id) app.own_set_page.own_set.clear();
                   if (app.signed_in()) {
                     auto& orders = app.snapshot->account.orders;
                     orders.insert(orders.begin(), placed.order);
                     drop_unavailable_programs(app.own_set_page.own_set, app.snapshot->account);
                   }
                   // Back to where the request was opened from, as on closing the screen.
                   app.focus.restore = app.focus.saved;
                   close_request_form(app);
                   app.notice = success_notice(order_sent_text(placed.order.price));
                 },
                 [&](Installed& installed) {
                   rescan_installed(app);
                   app.notice = app.installed.contains(installed.program_id)
                                    ? success_notice(texts::program_installed)
                                    : error_notice(texts::installed_program_missing);
                 },
                 [&](LaunchRequested&) { app.notice = success_notice(texts::launch_requested); },
             },
             result);
}

void results_step(HubApp& app, const Environment& env) {
  if (app.pending) {
    auto received = app.pending->receiver.try_receive();
    if (std::holds_alternative<NothingYet>(received)) {
      env.drawing_context->request_repaint_after(poll_interval);
      return;
    }
    app.pending.reset();
    if (auto* result = std::get_if<OperationResult>(&received)) {
      apply_result(app, std::move(*result));
    } else {
      apply_result(app, Failed{std::string(texts::operation_cut_short)});
    }
    // The idle checks below run only on frames; without this wake, a signed-in window whose
    // last frame applied a result would wait for input before noticing expiry or the timer.
    if (app.signed_in()) env.drawing_context->request_repaint_after(idle_interval);
    return;
  }
  if (!app.snapshot) return;  // signed out

  if (app.snapshot->session.expires_at <= unix_now()) {
    reset_to_signed_out(app);
    app.notice = error_notice(texts::expiry);
  } else if (!app.request_form && std::chrono::steady_clock::now() - app.last_refresh > refresh_interval) {
    dispatch(app, Refresh{}, env);
  }
  env.drawing_context->request_repaint_after(idle_interval);
}

void start_up(HubApp& app, const Environment& env) {
  if (env.load_session()) dispatch(app, Refresh{}, env);
}

}  // namespace quenlari
