// The service client against the real local service: the whole account journey.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "api/client/account.hpp"
#include "api/client/library.hpp"
#include "api/client/requests.hpp"
#include "api/client/transport.hpp"
#include "api/session_rules.hpp"
#include "support/local_service.hpp"
#include "support/temp_home.hpp"
#include "ui/selection/pricing.hpp"

namespace quenlari {
namespace {

namespace qt = quenlari::testing;

// An in-memory store standing in for the session file.
struct MemoryStore {
  std::optional<Saved> saved;
  SessionStoreAccess access() {
    return {[this](const Saved& s) -> std::expected<void, std::string> {
              saved = s;
              return {};
            },
            [this](std::string_view token) -> std::expected<void, std::string> {
              if (saved && saved->token == token) saved.reset();
              return {};
            }};
  }
};

bool has_grant(const Account& account, std::string_view product) {
  return std::any_of(account.entitlements.begin(), account.entitlements.end(),
                     [&](const Grant& g) { return g.product == product; });
}

TEST(ServiceJourney, RegisterRefreshRequestConfirmAndSignOut) {
  if (!qt::LocalService::available()) GTEST_SKIP() << "the local service is not built";
  qt::TempDir data;
  qt::LocalService service(data.path() / "service");
  ASSERT_TRUE(service.running());
  const ServiceSettings settings = service.settings();
  MemoryStore store;

  // Register and sign in: the session is saved and the first refresh is live.
  auto client = build_client(false, settings);
  ASSERT_TRUE(client) << client.error();
  auto snapshot = sign_in(*client, "journey.user", "correct horse battery", true, store.access());
  ASSERT_TRUE(snapshot) << snapshot.error();
  ASSERT_TRUE(store.saved);
  EXPECT_EQ(store.saved->login, "journey.user");
  EXPECT_EQ(store.saved->origin, service.origin());
  EXPECT_TRUE(snapshot->catalog_live) << snapshot->notice;
  EXPECT_EQ(snapshot->catalog.products.size(), 16u);
  EXPECT_TRUE(snapshot->account.entitlements.empty());

  // An own set of three programs, priced by the hub's rules and accepted by the service.
  const OwnSet set{"audio", "pdf", "text"};
  const auto quote = quote_set(snapshot->catalog, set);
  ASSERT_TRUE(quote);
  const auto number = new_request_number();
  ASSERT_TRUE(number);
  auto order = submit_set_request(*client, *store.saved, *quote, *number);
  ASSERT_TRUE(order) << order.error();
  EXPECT_EQ(order->status, "pending");
  EXPECT_EQ(order->price, quote->total);

  // Sending the same request again answers the same order, not a conflict.
  auto again = submit_set_request(*client, *store.saved, *quote, *number);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->id, order->id);

  // The vendor confirms the payment; the next refresh shows the grants and their builds.
  ASSERT_TRUE(service.admin({"confirm-order", order->id}).ok);
  auto refreshed = refresh_library(*client, *store.saved);
  ASSERT_TRUE(refreshed) << refreshed.error();
  for (const auto& id : set) {
    EXPECT_TRUE(has_grant(refreshed->account, id)) << id;
    EXPECT_TRUE(is_entitled(refreshed->account, id)) << id;
  }
  EXPECT_EQ(refreshed->packages.size(), 3u);
  for (const auto& package : refreshed->packages) {
    EXPECT_TRUE(set.contains(package.product)) << package.product;
    EXPECT_EQ(package.platform, "macos");
    EXPECT_EQ(package.architecture, "arm64");
  }

  // Sign out: the stored session is gone and the service refuses the token from then on.
  const Saved signed_out = *store.saved;
  EXPECT_EQ(sign_out(*client, signed_out, store.access()), std::nullopt);
  EXPECT_FALSE(store.saved);
  auto refused = refresh_library(*client, signed_out);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), texts::expiry);
}

TEST(ServiceJourney, WrongPasswordAndTakenLoginGetTheirTexts) {
  if (!qt::LocalService::available()) GTEST_SKIP() << "the local service is not built";
  qt::TempDir data;
  qt::LocalService service(data.path() / "service");
  ASSERT_TRUE(service.running());
  MemoryStore store;
  auto client = build_client(false, service.settings());
  ASSERT_TRUE(client) << client.error();

  ASSERT_TRUE(sign_in(*client, "taken.login", "first password 1", true, store.access()));
  auto wrong = sign_in(*client, "taken.login", "not the password", false, store.access());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Проверьте логин и пароль.");
  // Registering a taken login: the service does not say it is taken, the sign-in fails.
  auto taken = sign_in(*client, "taken.login", "another password", true, store.access());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Не удалось войти. Если логин занят, выберите другой или восстановите пароль.");
}

}  // namespace
}  // namespace quenlari
