#include "ui/selection/own_set.hpp"

#include "api/session_rules.hpp"

#include <gtest/gtest.h>

#include "ui/selection/pricing_fixture.hpp"

namespace quenlari {
namespace {

using namespace testing_pricing;

TEST(ToggleProgram, AddsUpToTheReachAndAlwaysRemoves) {
  const Catalog catalog = builtin_prices();  // reach 3
  OwnSet own_set;
  EXPECT_TRUE(toggle_program(own_set, "video", catalog, {}));
  EXPECT_TRUE(toggle_program(own_set, "photo", catalog, {}));
  EXPECT_TRUE(toggle_program(own_set, "pdf", catalog, {}));
  EXPECT_EQ(own_set, (OwnSet{"pdf", "photo", "video"}));

  EXPECT_FALSE(toggle_program(own_set, "vector", catalog, {})) << "a fourth program cannot be added";
  EXPECT_EQ(own_set, (OwnSet{"pdf", "photo", "video"}));

  EXPECT_TRUE(toggle_program(own_set, "photo", catalog, {})) << "a full set still gives up a selected id";
  EXPECT_EQ(own_set, (OwnSet{"pdf", "video"}));
  EXPECT_TRUE(toggle_program(own_set, "vector", catalog, {}));
  EXPECT_EQ(own_set, (OwnSet{"pdf", "vector", "video"}));
}

TEST(ToggleProgram, WithoutDiscountsHoldsOneProgram) {
  Catalog catalog = builtin_prices();
  catalog.discounts.reset();
  OwnSet own_set;
  EXPECT_TRUE(toggle_program(own_set, "photo", catalog, {}));
  EXPECT_FALSE(toggle_program(own_set, "video", catalog, {}));
  EXPECT_EQ(own_set, OwnSet{"photo"});
}

TEST(SelectAllPrograms, LeavesOutProgramsWithPendingRequests) {
  Catalog catalog = full_reach_prices();
  catalog.products.push_back(catalog.products.front());  // a repeated id counts once
  Account account;
  account.orders = {
      pending_order("video"), pending_order("set", {"pdf", "cad"}), {"r-3", "photo", {}, 0, "confirmed"}};
  // A running grant leaves the program out too; an ended one does not.
  account.entitlements = {{"audio", "subscription", unix_now() + 3600}, {"text", "subscription", unix_now() - 1}};

  OwnSet own_set = {"nonesuch"};
  EXPECT_TRUE(select_all_programs(own_set, catalog, account));
  EXPECT_EQ(own_set.size(), 12u);
  EXPECT_FALSE(own_set.contains("audio"));
  EXPECT_TRUE(own_set.contains("text"));
  EXPECT_FALSE(own_set.contains("video"));
  EXPECT_FALSE(own_set.contains("pdf"));
  EXPECT_FALSE(own_set.contains("cad"));
  EXPECT_FALSE(own_set.contains("nonesuch"));
  EXPECT_TRUE(own_set.contains("photo"));
  EXPECT_FALSE(select_all_programs(own_set, catalog, account)) << "nothing left to add";
}

TEST(ToggleProgram, NeverAddsAProgramAlreadyHeldOrRequested) {
  const Catalog catalog = builtin_prices();
  Account account;
  account.orders = {pending_order("video")};
  account.entitlements = {{"photo", "subscription", unix_now() + 3600}};
  OwnSet own_set = {"photo"};  // held since it was ticked
  EXPECT_FALSE(toggle_program(own_set, "video", catalog, account));
  EXPECT_TRUE(toggle_program(own_set, "photo", catalog, account)) << "a held program can still be taken out";
  EXPECT_FALSE(toggle_program(own_set, "photo", catalog, account));
  EXPECT_TRUE(own_set.empty());
}

TEST(ChooseOfferAndClear, ReplaceTheWholeSet) {
  OwnSet own_set = {"audio"};
  const Preset offer = preset("Пара", {"photo", "video"}, 1500, PresetMode::price, 1500);
  EXPECT_TRUE(choose_offer(own_set, offer, {}));
  EXPECT_EQ(own_set, (OwnSet{"photo", "video"}));
  EXPECT_FALSE(choose_offer(own_set, offer, {}));

  EXPECT_TRUE(clear_own_set(own_set));
  EXPECT_TRUE(own_set.empty());
  EXPECT_FALSE(clear_own_set(own_set));
}

// A ready-made set is priced for exactly its programs, so one that would bring a program the
// customer has or has asked for is not taken at all.
TEST(ChooseOffer, RefusesASetWithAHeldOrRequestedProgram) {
  const Preset offer = preset("Тройка", {"cad", "photo", "video"}, 2000, PresetMode::price, 2000);
  const auto held = [](std::vector<std::string> ids) {
    Account account;
    for (auto& id : ids) account.entitlements.push_back({std::move(id), "subscription", unix_now() + 3600});
    return account;
  };
  Account ended = held({"photo"});
  ended.entitlements[0].expires_at = unix_now() - 1;
  Account requested = held({"cad"});
  requested.orders = {pending_order("set", {"video"})};
  struct Case {
    const char* name;
    Account account;
    bool pending;
    std::vector<std::string> held;
  };
  const Case cases[] = {
      {"nothing held", {}, false, {}},
      {"a grant that ended", ended, false, {}},
      {"one held", held({"photo"}), false, {"photo"}},
      {"all held", held({"video", "cad", "photo"}), false, {"cad", "photo", "video"}},
      {"held and requested", requested, true, {"cad"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OfferConflicts conflicts = offer_conflicts(offer, c.account);
    EXPECT_EQ(conflicts.pending, c.pending);
    EXPECT_EQ(conflicts.held, c.held);
    OwnSet own_set = {"audio"};
    EXPECT_EQ(choose_offer(own_set, offer, c.account), conflicts.choosable());
    EXPECT_EQ(own_set, conflicts.choosable() ? (OwnSet{"cad", "photo", "video"}) : (OwnSet{"audio"}));
  }
}

TEST(DropUnavailablePrograms, RemovesOnlyCoveredIds) {
  Account account;
  account.orders = {pending_order("set", {"photo"}), {"r-2", "video", {}, 0, "rejected"}};
  account.entitlements = {{"cad", "subscription", unix_now() + 3600}};
  OwnSet own_set = {"photo", "video", "cad"};
  EXPECT_TRUE(drop_unavailable_programs(own_set, account));
  EXPECT_EQ(own_set, OwnSet{"video"});
  EXPECT_FALSE(drop_unavailable_programs(own_set, account));
}

TEST(MayRequest, OnlyASetWithoutHeldOrRequestedPrograms) {
  const Catalog catalog = builtin_prices();
  const auto quote = quote_set(catalog, {"cad", "photo"});
  ASSERT_TRUE(quote);
  Account account;
  EXPECT_TRUE(may_request(*quote, account));
  account.entitlements = {{"photo", "subscription", unix_now() + 3600}};
  EXPECT_FALSE(may_request(*quote, account));
  account.entitlements.clear();
  account.orders = {pending_order("cad")};
  EXPECT_FALSE(may_request(*quote, account));
}

}  // namespace
}  // namespace quenlari
