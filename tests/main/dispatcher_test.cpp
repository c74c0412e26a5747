// The window driven headless through the dispatcher and the results step: each action's state
// change or operation, the procedures against a scripted service, the results and their notices,
// the timers, and the rule of one operation at a time.
#include "main/dispatcher.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "install/activation.hpp"
#include "install/build_fixture.hpp"
#include "install/package_rules.hpp"
#include "install/program_layout.hpp"
#include "install/program_lock.hpp"
#include "install/raw_zip.hpp"
#include "session_store/session_store.hpp"
#include "support/fake_tool.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quenlari::testing;

const std::string expiry(texts::expiry);
const std::string connection(texts::connection);

// A worker starter that keeps the body instead of running it, so a test decides when (and
// whether) the operation ends.
struct HeldWorker {
  std::shared_ptr<std::optional<WorkerBody>> body = std::make_shared<std::optional<WorkerBody>>();
  WorkerStarter starter() const {
    return [held = body](WorkerBody started) {
      *held = std::move(started);
      return true;
    };
  }
  // The worker ends without sending anything.
  void drop() const { body->reset(); }
};

std::vector<Reply> concat(std::vector<Reply> first, const std::vector<Reply>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::string identity_for(const std::string& login) {
  return Json{{"login", login}, {"token", valid_token()}, {"expires_at", unix_now() + 3600}}.dump();
}

Product bundle_product() { return builtin().bundle; }

Product product(const std::string& id) {
  for (const auto& p : builtin().products) {
    if (p.id == id) return p;
  }
  ADD_FAILURE() << "no product " << id;
  return {};
}

Order pending_order(std::string id, std::string product_id, std::vector<std::string> products, std::uint64_t price) {
  return Order{std::move(id), std::move(product_id), std::move(products), price, "pending"};
}

// ---- Sign-in, password reset ------------------------------------------------------------------

TEST(SubmitCredentials, SignsInAndOpensTheWorkspace) {
  AppHarness h;
  TlsServer server(concat({ok(identity_for("anna"))},
                          refresh_replies(account_of("anna", {}, {pending_order("o1", "cad", {}, 300)}))));
  h.use(server);
  h.app.sign_in.login_text = "  Anna ";
  h.app.sign_in.password_text = "correct horse battery";
  h.app.sign_in.show_password = true;
  h.app.sign_in.offer_retry = true;
  h.app.notice = Notice{"Старое", true};
  h.app.own_set_page.own_set = {"cad", "video"};

  h.act(SubmitCredentials{});
  ASSERT_TRUE(h.app.busy());
  EXPECT_EQ(h.status_text(), "Проверяем данные…");
  EXPECT_EQ(h.app.notice, Notice{});
  EXPECT_EQ(h.app.sign_in.password_text, "");
  EXPECT_FALSE(h.app.sign_in.show_password);
  EXPECT_FALSE(h.app.sign_in.offer_retry);
  EXPECT_EQ(h.app.sign_in.login_text, "  Anna ");  // the field keeps what was typed

  h.finish();
  ASSERT_TRUE(h.app.signed_in());
  EXPECT_EQ(choose_screen(h.app), Screen::Workspace);
  EXPECT_EQ(h.app.sign_in.login_text, "anna");
  EXPECT_EQ(h.app.notice, Notice{});
  EXPECT_EQ(h.app.own_set_page.own_set, OwnSet{"video"});  // the pending request covers cad
  EXPECT_GE(h.repaint->immediate(), 2);                    // the dispatch, and the worker at its end

  const auto calls = server.requests();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(parse_call(calls[0]).body, R"({"login":"anna","password":"correct horse battery"})");
  const auto stored = load_current_session();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->token, valid_token());
}

TEST(SubmitCredentials, RefusedSignInStaysOnTheSignInScreen) {
  AppHarness h;
  TlsServer server({Reply::http(401, "")});
  h.use(server);
  h.app.sign_in.login_text = "anna";
  h.app.sign_in.password_text = "correct horse battery";
  h.act(SubmitCredentials{});
  h.finish();
  EXPECT_FALSE(h.app.signed_in());
  EXPECT_EQ(h.app.notice, (Notice{"Проверьте логин и пароль.", true}));
  EXPECT_EQ(h.app.sign_in.login_text, "anna");
  EXPECT_EQ(h.app.sign_in.password_text, "");
}

TEST(SubmitCredentials, PasswordResetReturnsToSignInWithTheLogin) {
  AppHarness h;
  TlsServer server({ok(R"({"reset":true})")});
  h.use(server);
  h.act(SwitchAuthMode{AuthMode::ResetPassword});
  h.app.sign_in.login_text = "anna";
  h.app.sign_in.password_text = "a new long password";
  h.app.sign_in.recovery_code_text = "CODE-1";
  h.act(SubmitCredentials{});
  EXPECT_EQ(h.status_text(), "Меняем пароль…");
  h.finish();
  EXPECT_EQ(h.app.notice, (Notice{"Пароль изменён. Войдите с новым паролем.", false}));
  EXPECT_EQ(h.app.sign_in.auth_mode, AuthMode::SignIn);
  EXPECT_EQ(h.app.sign_in.login_text, "anna");
  EXPECT_EQ(parse_call(server.requests().at(0)).body,
            R"({"code":"CODE-1","login":"anna","new_password":"a new long password"})");
}

TEST(SwitchAuthMode, KeepsTheLoginAndClearsTheRest) {
  AppHarness h;
  h.app.sign_in.login_text = "anna";
  h.app.sign_in.password_text = "secret";
  h.app.sign_in.recovery_code_text = "CODE";
  h.app.sign_in.show_password = true;
  h.app.sign_in.offer_retry = true;
  h.app.focus.login_pending = false;
  h.app.notice = Notice{"Проверьте логин и пароль.", true};
  h.act(SwitchAuthMode{AuthMode::Register});
  EXPECT_EQ(h.app.sign_in.auth_mode, AuthMode::Register);
  EXPECT_EQ(h.app.sign_in.login_text, "anna");
  EXPECT_EQ(h.app.sign_in.password_text, "");
  EXPECT_EQ(h.app.sign_in.recovery_code_text, "");
  EXPECT_FALSE(h.app.sign_in.show_password);
  EXPECT_FALSE(h.app.sign_in.offer_retry);
  EXPECT_TRUE(h.app.focus.login_pending);
  EXPECT_EQ(h.app.notice, Notice{});
  EXPECT_EQ(h.repaint->immediate(), 1);
}

// ---- Refresh -----------------------------------------------------------------------------------

TEST(RefreshAction, StartUpWithASavedSessionRefreshesAtOnce) {
  AppHarness h;
  TlsServer server(refresh_replies(account_of("anna")));
  h.use(server);
  ASSERT_TRUE(save_session(h.session()));

  start_up(h.app, h.env);
  ASSERT_TRUE(h.app.busy());
  EXPECT_EQ(h.status_text(), "Обновляем библиотеку…");
  EXPECT_EQ(h.app.sign_in.login_text, "anna");
  EXPECT_TRUE(h.app.sign_in.offer_retry);
  EXPECT_EQ(choose_screen(h.app), Screen::SignIn);

  h.finish();
  EXPECT_TRUE(h.app.signed_in());
  EXPECT_FALSE(h.app.sign_in.offer_retry);
}

TEST(RefreshAction, StartUpWithoutASavedSessionStartsNothing) {
  AppHarness h;
  start_up(h.app, h.env);
  EXPECT_FALSE(h.app.busy());
  h.act(Refresh{});
  EXPECT_FALSE(h.app.busy());
  EXPECT_EQ(h.app.notice, Notice{});
}

TEST(RefreshAction, NetworkFailureSignedOutLeavesSignInWithRetry) {
  AppHarness h;
  TlsServer server({Reply::http(500, "")});
  h.use(server);
  ASSERT_TRUE(save_session(h.session()));
  start_up(h.app, h.env);
  h.finish();
  EXPECT_FALSE(h.app.signed_in());
  EXPECT_TRUE(h.app.sign_in.offer_retry);
  EXPECT_EQ(h.app.sign_in.login_text, "anna");
  EXPECT_EQ(h.app.notice, (Notice{connection, true}));
}

TEST(RefreshAction, NetworkFailureSignedInKeepsTheWorkspace) {
  AppHarness h;
  TlsServer server({Reply::http(500, "")});
  h.use(server);
  h.sign_in_as(account_of("anna"));
  h.act(Refresh{});
  EXPECT_FALSE(h.app.sign_in.offer_retry);
  h.finish();
  EXPECT_TRUE(h.app.signed_in());
  EXPECT_EQ(choose_screen(h.app), Screen::Workspace);
  EXPECT_EQ(h.app.notice, (Notice{connection, true}));
}

TEST(RefreshAction, ExpiredSessionSignsOutAndRemovesOnlyThatStoredSession) {
  for (const bool newer_stored : {false, true}) {
    AppHarness h;
    TlsServer server({Reply::http(401, "")});
    h.use(server);
    h.sign_in_as(account_of("anna"));
    Saved stored = h.session();
    if (newer_stored) stored.token = "qn_" + std::string(43, 'N');
    ASSERT_TRUE(save_session(stored));

    h.act(Refresh{});
    h.finish();
    EXPECT_FALSE(h.app.signed_in()) << newer_stored;
    EXPECT_EQ(h.app.notice, (Notice{expiry, true}));
    EXPECT_EQ(load_current_session().has_value(), newer_stored);
  }
}

// ---- The results step's timers -----------------------------------------------------------------

TEST(ResultsStep, ExpiryAtTheIdleFrameSignsOut) {
  AppHarness h;
  h.sign_in_as(account_of("anna"), 0);  // expires this very second
  h.app.request_form = RequestForm{OfferRequest{bundle_product()}, "0123456789abcdef0123456789abcdef"};
  h.app.own_set_page.own_set = {"video"};
  h.app.workspace.section = Section::OwnSetPage;
  h.app.sign_in.password_text = "left over";

  results_step(h.app, h.env);
  EXPECT_FALSE(h.app.signed_in());
  EXPECT_EQ(choose_screen(h.app), Screen::SignIn);
  EXPECT_EQ(h.app.sign_in.auth_mode, AuthMode::SignIn);
  EXPECT_EQ(h.app.notice, (Notice{expiry, true}));
  EXPECT_TRUE(h.app.own_set_page.own_set.empty());
  EXPECT_EQ(h.app.workspace.section, Section::Library);
  EXPECT_EQ(h.app.sign_in.password_text, "");
  EXPECT_EQ(h.repaint->delays(), std::vector<std::chrono::milliseconds>{15000ms});

  // Signed out and idle, nothing keeps the window awake.
  h.repaint->clear();
  results_step(h.app, h.env);
  EXPECT_TRUE(h.repaint->delays().empty());
}

TEST(ResultsStep, RefreshesAfterFiveMinutesButNotWithTheRequestScreenOpen) {
  AppHarness h;
  TlsServer server(refresh_replies(account_of("anna")));
  h.use(server);
  h.sign_in_as(account_of("anna"));

  h.app.last_refresh = std::chrono::steady_clock::now() - 299s;
  results_step(h.app, h.env);
  EXPECT_FALSE(h.app.busy());

  h.app.last_refresh = std::chrono::steady_clock::now() - 301s;
  h.app.request_form = RequestForm{OfferRequest{bundle_product()}, "0123456789abcdef0123456789abcdef"};
  results_step(h.app, h.env);
  EXPECT_FALSE(h.app.busy());
  EXPECT_EQ(h.repaint->delays(), (std::vector<std::chrono::milliseconds>{15000ms, 15000ms}));

  h.act(CloseRequest{});
  results_step(h.app, h.env);
  ASSERT_TRUE(h.app.busy());
  EXPECT_EQ(h.status_text(), "Обновляем библиотеку…");
  EXPECT_LT(std::chrono::steady_clock::now() - h.app.last_refresh, 60s);
  h.finish();
  EXPECT_TRUE(h.app.signed_in());
  EXPECT_EQ(server.connections(), 3U);
}

// A pending operation whose result is already there; then the frame that applies it.
void apply_and_step(AppHarness& h, OperationResult result) {
  auto [sender, receiver] = make_one_shot<OperationResult>();
  sender.send(std::move(result));
  h.app.pending = PendingOperation{std::move(receiver), "…", std::nullopt};
  results_step(h.app, h.env);
  ASSERT_FALSE(h.app.busy());
}

// The frame that applies a result also asks for the idle wake while signed in, so expiry and the
// five-minute refresh never wait for input; signed out, nothing keeps the window awake.
TEST(ResultsStep, AskForTheIdleWakeAfterApplyingAResultWhileSignedIn) {
  AppHarness h;
  h.sign_in_as(account_of("anna"));
  for (OperationResult result : {OperationResult{LaunchRequested{}}, OperationResult{Failed{"Что-то не так."}}}) {
    h.repaint->clear();
    apply_and_step(h, std::move(result));
    EXPECT_TRUE(h.app.signed_in());
    EXPECT_EQ(h.repaint->delays(), std::vector<std::chrono::milliseconds>{15000ms});
  }
  h.repaint->clear();
  apply_and_step(h, Failed{std::string(expiry)});
  EXPECT_FALSE(h.app.signed_in());
  EXPECT_TRUE(h.repaint->delays().empty());
}

// ---- One operation at a time -------------------------------------------------------------------

TEST(OneOperation, ActionsWhileRunningAreDiscardedSilently) {
  AppHarness h;
  HeldWorker worker;
  h.env.start_worker = worker.starter();
  h.sign_in_as(account_of("anna", {grant_for("video")}));
  h.act(Refresh{});
  ASSERT_TRUE(h.app.busy());
  h.repaint->clear();

  Package package;
  package.product = "video";
  package.size = 1;
  h.act(ShowSection{Section::Updates});
  h.act(Install{package});
  h.act(SignOut{});
  h.act(OpenOfferRequest{bundle_product()});
  EXPECT_EQ(h.app.workspace.section, Section::Library);
  EXPECT_FALSE(h.app.request_form);
  EXPECT_EQ(h.status_text(), "Обновляем библиотеку…");
  EXPECT_EQ(h.app.notice, Notice{});
  EXPECT_EQ(h.repaint->immediate(), 0);

  // Nothing yet: look again in 150 ms.
  results_step(h.app, h.env);
  EXPECT_TRUE(h.app.busy());
  EXPECT_EQ(h.repaint->delays(), std::vector<std::chrono::milliseconds>{150ms});

  // The worker ends without a result: the customer stays where they were.
  worker.drop();
  results_step(h.app, h.env);
  EXPECT_FALSE(h.app.busy());
  EXPECT_TRUE(h.app.signed_in());
  EXPECT_EQ(h.app.notice, (Notice{"Операция прервана.", true}));

  h.act(ShowSection{Section::Updates});
  EXPECT_EQ(h.app.workspace.section, Section::Updates);
}

TEST(OneOperation, ThreadThatCannotStartLeavesNothingRunning) {
  AppHarness h;
  h.env.start_worker = [](WorkerBody) { return false; };
  h.app.sign_in.login_text = "anna";
  h.app.sign_in.password_text = "correct horse battery";
  h.act(SubmitCredentials{});
  EXPECT_FALSE(h.app.busy());
  EXPECT_EQ(h.app.notice, (Notice{"Не удалось запустить операцию. Повторите попытку.", true}));
}

TEST(OneOperation, ProcedureThatFailsAbnormallyReadsAsCutShort) {
  AppHarness h;
  h.sign_in_as(account_of("anna"), -10);  // expired: sign-out asks nothing of the service
  h.env.services.store.remove = [](std::string_view) { return std::expected<void, std::string>(); };
  h.env.services.load_current_session = []() -> std::optional<Saved> { throw std::runtime_error("disk"); };
  h.act(SignOut{});
  h.finish();
  EXPECT_TRUE(h.app.signed_in());
  EXPECT_EQ(h.app.notice, (Notice{"Операция прервана.", true}));
}

// ---- Sign-out ----------------------------------------------------------------------------------

TEST(SignOutAction, EndsTheSessionHereAndAtTheService) {
  struct Case {
    const char* name;
    std::optional<int> service_status;  // nullopt: the local removal fails
    bool signed_out;
    Notice notice;
  };
  const Case cases[] = {
      {"Confirmed", 200, true, {"Вы вышли из Quenlari.", false}},
      {"ServiceUnreachable", 500, true, {"Вход удалён на устройстве. Сервер не подтвердил выход.", true}},
      {"StoredSessionStays",
       std::nullopt,
       false,
       {"Не удалось удалить сохранённый вход. Проверьте права на папку Quenlari.", true}},
  };
  for (const auto& c : cases) {
    AppHarness h;
    TlsServer server({Reply::http(c.service_status.value_or(200), R"({"logged_out":true})")});
    h.use(server);
    h.sign_in_as(account_of("anna"));
    ASSERT_TRUE(save_session(h.app.snapshot->session));
    if (!c.service_status) {
      h.env.services.store.remove = [](std::string_view) {
        return std::expected<void, std::string>(std::unexpected("read-only folder"));
      };
    }
    h.act(SignOut{});
    EXPECT_EQ(h.status_text(), "Завершаем сеанс…") << c.name;
    h.finish();
    EXPECT_EQ(!h.app.signed_in(), c.signed_out) << c.name;
    EXPECT_EQ(h.app.notice, c.notice) << c.name;
    EXPECT_EQ(h.app.sign_in.login_text, c.signed_out ? "" : "anna") << c.name;
    EXPECT_EQ(load_current_session().has_value(), !c.signed_out) << c.name;
  }
}

TEST(SignOutAction, WithoutAnySessionJustResets) {
  AppHarness h;
  h.app.sign_in.login_text = "anna";
  h.act(SignOut{});
  EXPECT_FALSE(h.app.busy());
  EXPECT_EQ(h.app.sign_in.login_text, "anna");
}

// ---- Request screen and orders -----------------------------------------------------------------

TEST(RequestScreen, OpensWithANumberAndClosesGivingTheFocusBack) {
  AppHarness h;
  h.env.focused_control = [] { return std::optional<WidgetId>(77); };
  h.act(OpenOfferRequest{bundle_product()});
  EXPECT_FALSE(h.app.request_form);  // signed out: there is no request screen

  h.sign_in_as(account_of("anna"));
  h.app.notice = Notice{"Старое", false};
  h.act(OpenOfferRequest{bundle_product()});
  ASSERT_TRUE(h.app.request_form);
  EXPECT_EQ(choose_screen(h.app), Screen::Request);
  EXPECT_EQ(h.app.request_form->request_number.size(), 32U);
  EXPECT_EQ(h.app.request_form->request_number.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(h.app.focus.saved, std::optional<WidgetId>(77));
  EXPECT_TRUE(h.app.focus.login_pending);
  EXPECT_EQ(h.app.notice, Notice{});

  h.act(CloseRequest{});
  EXPECT_FALSE(h.app.request_form);
  EXPECT_FALSE(h.app.focus.saved);
  EXPECT_EQ(take_focus_restore(h.app), std::optional<WidgetId>(77));
}

TEST(RequestScreen, AddToOwnSetClosesTheFormAndStopsAtTheDiscountReach) {
  AppHarness h;
  h.sign_in_as(account_of("anna"));
  const auto reach = discount_reach(h.app.snapshot->catalog);
  const auto& products = h.app.snapshot->catalog.products;
  ASSERT_LT(reach, products.size());
  for (std::size_t i = 0; i + 1 < reach; ++i) h.app.own_set_page.own_set.insert(products[i].id);
  h.app.request_form = RequestForm{SetRequest{}, "0123456789abcdef0123456789abcdef"};
  h.app.focus.saved = 5;
  h.app.workspace.search_text = "видео";
  h.app.notice = Notice{"Старое", false};

  h.act(AddToOwnSet{products[reach - 1].id});
  EXPECT_EQ(h.app.own_set_page.own_set.size(), reach);
  EXPECT_FALSE(h.app.request_form);
  EXPECT_FALSE(h.app.focus.saved);
  EXPECT_EQ(h.app.workspace.section, Section::OwnSetPage);
  EXPECT_EQ(h.app.workspace.search_text, "");
  EXPECT_EQ(h.app.notice, Notice{});

  h.act(AddToOwnSet{products[reach].id});
  EXPECT_EQ(h.app.own_set_page.own_set.size(), reach);
}

TEST(OwnSetEdits, WorkWhileAnOperationRunsAndClearTheNotice) {
  AppHarness h;
  HeldWorker worker;
  h.env.start_worker = worker.starter();
  h.sign_in_as(account_of("anna", {}, {pending_order("o1", "sheets", {}, 300)}));
  h.act(Refresh{});
  ASSERT_TRUE(h.app.busy());
  const Preset editing{"Монтаж", {"photo", "video"}, 1500, PresetMode::price, 1500};

  struct Case {
    const char* name;
    OwnSet before;
    OwnSetEdit edit;
    OwnSet after;
    std::optional<std::string> revealed;
  };
  const std::vector<Case> cases = {
      {"tick in", {"pdf"}, TickProgram{"cad"}, {"cad", "pdf"}, "cad"},
      {"tick out", {"cad", "pdf"}, TickProgram{"cad"}, {"pdf"}, std::nullopt},
      {"ready-made set", {"pdf"}, ChooseOffer{editing}, {"photo", "video"}, std::nullopt},
      {"clear", {"cad", "pdf"}, ClearOwnSet{}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.app.own_set_page.own_set = c.before;
    h.app.own_set_page.reveal_line.reset();
    h.app.notice = Notice{"Старое", true};
    h.repaint->clear();
    h.act(EditOwnSet{c.edit});
    EXPECT_EQ(h.app.own_set_page.own_set, c.after);
    EXPECT_EQ(h.app.own_set_page.reveal_line, c.revealed);
    EXPECT_EQ(h.app.notice, Notice{});
    EXPECT_EQ(h.repaint->immediate(), 1);
  }
  EXPECT_TRUE(h.app.busy());
  EXPECT_EQ(h.status_text(), "Обновляем библиотеку…");
}

TEST(OwnSetEdits, SelectAllLeavesOutPendingProgramsAndATickPastTheReachChangesNothing) {
  AppHarness h;
  h.sign_in_as(account_of("anna", {}, {pending_order("o1", "sheets", {}, 300)}));
  const Catalog& catalog = h.app.snapshot->catalog;
  const auto reach = discount_reach(catalog);
  ASSERT_LT(reach, catalog.products.size());

  h.act(EditOwnSet{SelectAllPrograms{}});
  EXPECT_FALSE(h.app.own_set_page.own_set.contains("sheets"));

  OwnSet full;
  for (std::size_t i = 0; i < reach; ++i) full.insert(catalog.products[i].id);
  h.app.own_set_page.own_set = full;
  h.app.notice = Notice{"Старое", true};
  h.act(EditOwnSet{TickProgram{catalog.products[reach].id}});
  EXPECT_EQ(h.app.own_set_page.own_set, full);
  EXPECT_FALSE(h.app.own_set_page.reveal_line);
  EXPECT_EQ(h.app.notice, (Notice{"Старое", true})) << "a refused tick is no edit";

  reset_to_signed_out(h.app);
  h.act(EditOwnSet{TickProgram{"cad"}});
  EXPECT_TRUE(h.app.own_set_page.own_set.empty()) << "no own set while signed out";
}

TEST(SendRequest, PlacedOrderClosesTheFormAndUpdatesTheAccount) {
  struct Case {
    const char* name;
    Product product;
    OwnSet left;
    const char* amount;  // as the workspace writes prices
  };
  const Case cases[] = {
      {"WholeSuiteEmptiesTheOwnSet", bundle_product(), {}, "9 999 ₽"},
      {"ProgramLeavesTheOthers", product("video"), {"cad"}, "1 068 ₽"},
  };
  for (const auto& c : cases) {
    AppHarness h;
    const Order order = pending_order("o-7", c.product.id, {}, c.product.price);
    TlsServer server({ok(catalog_json(builtin())), ok(order_json(order))});
    h.use(server);
    h.sign_in_as(account_of("anna", {}, {Order{"o-1", "pdf", {}, 100, "confirmed"}}));
    h.app.own_set_page.own_set = {"cad", "video"};
    h.env.focused_control = [] { return std::optional<WidgetId>(3); };
    h.act(OpenOfferRequest{c.product});
    h.act(SendRequest{});
    EXPECT_EQ(h.status_text(), "Отправляем заявку…") << c.name;
    EXPECT_TRUE(h.app.request_form) << c.name;  // open while it is sent
    h.finish();
    EXPECT_FALSE(h.app.request_form) << c.name;
    EXPECT_EQ(take_focus_restore(h.app), std::optional<WidgetId>(3)) << c.name << ": back to the opener";
    EXPECT_EQ(h.app.notice.text,
              std::string("Заявка на ") + c.amount + " отправлена. После подтверждения оплаты обновите библиотеку.")
        << c.name;
    EXPECT_FALSE(h.app.notice.error);
    EXPECT_EQ(h.app.own_set_page.own_set, c.left) << c.name;
    ASSERT_EQ(h.app.snapshot->account.orders.size(), 2U);
    EXPECT_EQ(h.app.snapshot->account.orders.front(), order) << c.name;
  }
}

TEST(SendRequest, FailedOrderKeepsTheFormAndItsNumberForTheNextAttempt) {
  AppHarness h;
  const Product suite = bundle_product();
  TlsServer server({Reply::http(500, ""), ok(catalog_json(builtin())),
                    ok(order_json(pending_order("o-8", "all", {}, suite.price)))});
  h.use(server);
  h.sign_in_as(account_of("anna"));
  h.act(OpenOfferRequest{suite});
  const auto number = h.app.request_form->request_number;

  h.act(SendRequest{});
  h.finish();
  ASSERT_TRUE(h.app.request_form);
  EXPECT_EQ(h.app.request_form->request_number, number);
  EXPECT_TRUE(h.app.notice.error);

  h.act(SendRequest{});
  h.finish();
  EXPECT_FALSE(h.app.request_form);
  const auto sent = parse_call(server.requests().at(2));
  EXPECT_EQ(sent.target, "/v2/orders");
  EXPECT_NE(sent.body.find("\"request_id\":\"" + number + "\""), std::string::npos) << sent.body;
}

TEST(SendRequest, WithoutAnOpenFormDoesNothing) {
  AppHarness h;
  h.sign_in_as(account_of("anna"));
  h.act(SendRequest{});
  EXPECT_FALSE(h.app.busy());
}

// ---- Install and launch ------------------------------------------------------------------------

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xF];
  }
  return text;
}

// A zip package of the video program holding a bundle that passes the bundle checks.
struct VideoPackage {
  std::string bytes;
  Package record;
};

VideoPackage video_package(const std::string& version = "1.4.0") {
  auto entry = [](std::string name, std::string data, std::uint32_t mode) {
    RawEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.attributes = mode << 16;
    return e;
  };
  VideoPackage made;
  made.bytes = raw_zip({entry("Video.app/Contents/Info.plist", "<plist/>", 0100644),
                        entry("Video.app/Contents/MacOS/" + executable_name("video"), "#!/bin/sh\n", 0100755)});
  made.record.product = "video";
  made.record.platform = "macos";
  made.record.architecture = "arm64";
  made.record.version = version;
  made.record.sha256 = sha256_hex(made.bytes);
  made.record.size = made.bytes.size();
  made.record.url = package_path(made.record);
  made.record.filename = "video-" + version + ".zip";
  return made;
}

TEST(InstallAction, NeedsSignInAndAnEntitlement) {
  AppHarness h;
  const auto package = video_package().record;
  h.act(Install{package});
  EXPECT_FALSE(h.app.busy());
  EXPECT_EQ(h.app.notice, Notice{});

  h.sign_in_as(account_of("anna", {grant_for("cad"), grant_for("video", -1)}));
  h.act(Install{package});
  EXPECT_FALSE(h.app.busy());
  EXPECT_EQ(h.app.notice, (Notice{"Проверьте подписку на программу.", true}));
}

TEST(InstallAction, DownloadsVerifiesAndReportsTheNewVersion) {
  AppHarness h;
  const auto made = video_package();
  TlsServer server({Reply::http(200, made.bytes)});
  h.use(server);
  TempDir tools;
  FakeTool codesign(tools.path(), "codesign");
  h.env.services.tools.codesign = codesign.path();
  h.sign_in_as(account_of("anna", {grant_for("video")}));

  h.act(Install{made.record});
  ASSERT_TRUE(h.app.busy());
  const auto counter = h.app.pending->progress->counter;
  EXPECT_EQ(h.app.pending->status_text, "Скачиваем и проверяем программу…");
  EXPECT_EQ(h.app.pending->progress->program_id, "video");
  EXPECT_EQ(h.app.pending->progress->expected_size, made.record.size);
  h.finish();

  EXPECT_EQ(h.app.notice, (Notice{"Программа установлена. Нажмите «Открыть».", false}));
  EXPECT_EQ(h.app.installed, (std::map<std::string, std::string>{{"video", "1.4.0"}}));
  EXPECT_EQ(counter->load(), made.record.size);
  EXPECT_EQ(codesign.calls().size(), 1U);
  EXPECT_EQ(parse_call(server.requests().at(0)).authorization, bearer());
}

TEST(InstallAction, RefusedDownloadShowsTheTextAndKeepsTheWorkspace) {
  AppHarness h;
  const auto made = video_package();
  TlsServer server({Reply::http(404, "")});
  h.use(server);
  h.sign_in_as(account_of("anna", {grant_for("video")}));
  h.act(Install{made.record});
  const auto line = status_line(h.app);
  ASSERT_TRUE(std::holds_alternative<DownloadStatus>(line));
  EXPECT_EQ(std::get<DownloadStatus>(line).fraction, 0.0F);
  h.finish();
  EXPECT_TRUE(h.app.signed_in());
  EXPECT_TRUE(h.app.notice.error);
  EXPECT_FALSE(h.app.notice.text.empty());
  EXPECT_TRUE(h.app.installed.empty());
}

TEST(InstallAction, ExpiredSessionSignsOutWithoutDownloading) {
  AppHarness h;
  TlsServer server({Reply::http(200, video_package().bytes)});
  h.use(server);
  h.sign_in_as(account_of("anna", {grant_for("video")}), -5);
  h.act(Install{video_package().record});
  h.finish();
  EXPECT_FALSE(h.app.signed_in());
  EXPECT_EQ(h.app.notice, (Notice{expiry, true}));
  EXPECT_EQ(server.connections(), 0U);
}

TEST(LaunchAction, OpensTheInstalledProgramOrReportsTheLock) {
  for (const bool locked : {false, true}) {
    AppHarness h;
    TempDir tools;
    FakeTool open(tools.path(), "open");
    h.env.services.tools.open = open.path();
    const auto folder = program_directory("cad").value();
    make_bundle(folder / "build-A1", "cad");
    write_file(folder / "active.json", encode_selection(Selection{Build{"build-A1", "1.0.0"}, {}}));
    std::optional<ProgramLock> held;
    if (locked) held.emplace(lock_program(folder).value());

    h.sign_in_as(account_of("anna"));
    h.act(Launch{"cad"});
    EXPECT_EQ(h.status_text(), "Открываем программу…");
    h.finish();
    if (locked) {
      EXPECT_EQ(h.app.notice, (Notice{"Установка этой программы уже выполняется.", true}));
      EXPECT_TRUE(open.calls().empty());
    } else {
      EXPECT_EQ(h.app.notice, (Notice{"Запрос на запуск отправлен.", false}));
      EXPECT_EQ(open.calls().size(), 1U);
    }
  }
}

// ---- Navigation and the account page -----------------------------------------------------------

TEST(ShowSection, ResetsSearchAndFilterAndRescans) {
  AppHarness h;
  h.sign_in_as(account_of("anna"));
  h.app.workspace.search_text = "cad";
  h.app.workspace.library_filter = LibraryFilter::Installed;
  h.app.notice = Notice{"Старое", true};
  h.app.installed = {{"photo", "1.0.0"}};
  h.act(ShowSection{Section::Subscriptions});
  EXPECT_EQ(h.app.workspace.section, Section::Subscriptions);
  EXPECT_EQ(h.app.workspace.search_text, "");
  EXPECT_EQ(h.app.workspace.library_filter, LibraryFilter::All);
  EXPECT_EQ(h.app.notice, Notice{});
  EXPECT_TRUE(h.app.installed.empty());
  EXPECT_TRUE(h.app.workspace.section_chosen) << "the chosen page's title is heard";
  // The request screen and back: the page is the one left, not announced again.
  h.act(OpenOfferRequest{bundle_product()});
  EXPECT_FALSE(h.app.workspace.section_chosen);
}

TEST(OpenAccountPage, HandsTheAddressToTheOpenerOrShowsIt) {
  AppHarness h;
  const std::string address = h.env.services.service.expected_origin + "account/";
  ASSERT_EQ(address.find("//account"), std::string::npos);
  EXPECT_EQ(account_page_address(h.env), address);

  TempDir tools;
  FakeTool opener(tools.path(), "url-opener");
  h.env.services.tools.url_opener = opener.path();
  h.act(OpenAccountPage{});
  EXPECT_EQ(h.app.notice, Notice{});
  EXPECT_FALSE(h.app.busy());
  // The opener runs detached; wait for its record.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (opener.calls().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(opener.calls(), (std::vector<std::vector<std::string>>{{address}}));

  h.env.services.tools.url_opener = tools.path() / "missing-opener";
  h.act(OpenAccountPage{});
  EXPECT_EQ(h.app.notice, (Notice{"Откройте в браузере " + address, true}));
}

}  // namespace
}  // namespace quenlari
