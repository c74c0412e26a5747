#pragma once
// A headless window for the application tests: HubApp with an environment whose repaint
// requests are recorded, a fresh HOME, and helpers that run frames until an operation ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/client/library.hpp"
#include "api/client/operations_fixture.hpp"
#include "api/records.hpp"
#include "api/session_rules.hpp"
#include "main/dispatcher.hpp"
#include "main/hub_app.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"

namespace quenlari::testing {

class RecordingRepaint final : public DrawingContext {
 public:
  void request_repaint() override { immediate_.fetch_add(1); }
  void request_repaint_after(std::chrono::milliseconds delay) override {
    std::lock_guard lock(mutex_);
    delays_.push_back(delay);
  }
  int immediate() const { return immediate_.load(); }
  std::vector<std::chrono::milliseconds> delays() const {
    std::lock_guard lock(mutex_);
    return delays_;
  }
  void clear() {
    immediate_.store(0);
    std::lock_guard lock(mutex_);
    delays_.clear();
  }

 private:
  std::atomic<int> immediate_{0};
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> delays_;
};

inline Grant grant_for(std::string product, std::int64_t lifetime = 86400) {
  return Grant{std::move(product), "subscription", unix_now() + lifetime};
}

inline Account account_of(std::string login, std::vector<Grant> grants = {}, std::vector<Order> orders = {}) {
  return Account{std::move(login), std::move(grants), {}, std::move(orders)};
}

// Replies of a successful library refresh for `account`: account, live prices, no builds.
inline std::vector<Reply> refresh_replies(const Account& account) {
  return {ok(account_json(account)), ok(catalog_json(builtin())), ok(releases_json({}))};
}

struct AppHarness {
  TempHome home;
  std::shared_ptr<RecordingRepaint> repaint = std::make_shared<RecordingRepaint>();
  Environment env;
  HubApp app;

  AppHarness() { env.drawing_context = repaint; }

  // Procedures talk to `server`.
  void use(const TlsServer& server) { env.services.service = settings_for(server); }

  // A session the configured service accepts for the next `lifetime` seconds.
  Saved session(std::string login = "anna", std::int64_t lifetime = 3600) const {
    return Saved{std::move(login), valid_token(), env.services.service.expected_origin, unix_now() + lifetime};
  }

  // Signed in as `account`'s login with the built-in prices.
  void sign_in_as(Account account, std::int64_t lifetime = 3600) {
    LibrarySnapshot snapshot;
    snapshot.catalog = builtin();
    snapshot.session = session(account.login, lifetime);
    snapshot.account = std::move(account);
    snapshot.catalog_live = true;
    app.sign_in.login_text = snapshot.session.login;
    app.snapshot = std::move(snapshot);
    app.focus.login_pending = false;
  }

  void act(Action action) { dispatch(app, std::move(action), env); }

  // Frames until the running operation's result has been applied.
  void finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.busy() && std::chrono::steady_clock::now() < deadline) {
      results_step(app, env);
      if (app.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(app.busy()) << "the operation did not end";
  }

  std::string status_text() const {
    const auto line = status_line(app);
    if (const auto* running = std::get_if<OperationStatus>(&line)) return running->text;
    if (const auto* download = std::get_if<DownloadStatus>(&line)) return download->text;
    return {};
  }
};

}  // namespace quenlari::testing
