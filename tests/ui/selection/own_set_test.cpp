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
  EXPECT_TRUE(toggle_program(own_set, "video", catalog));
  EXPECT_TRUE(toggle_program(own_set, "photo", catalog));
  EXPECT_TRUE(toggle_program(own_set, "pdf", catalog));
  EXPECT_EQ(own_set, (OwnSet{"pdf", "photo", "video"}));

  EXPECT_FALSE(toggle_program(own_set, "vector", catalog)) << "a fourth program cannot be added";
  EXPECT_EQ(own_set, (OwnSet{"pdf", "photo", "video"}));

  EXPECT_TRUE(toggle_program(own_set, "photo", catalog)) << "a full set still gives up a selected id";
  EXPECT_EQ(own_set, (OwnSet{"pdf", "video"}));
  EXPECT_TRUE(toggle_program(own_set, "vector", catalog));
  EXPECT_EQ(own_set, (OwnSet{"pdf", "vector", "video"}));
}

TEST(ToggleProgram, WithoutDiscountsHoldsOneProgram) {
  Catalog catalog = builtin_prices();
  catalog.discounts.reset();
  OwnSet own_set;
  EXPECT_TRUE(toggle_program(own_set, "photo", catalog));
  EXPECT_FALSE(toggle_program(own_set, "video", catalog));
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

TEST(ChooseOfferAndClear, ReplaceTheWholeSet) {
  OwnSet own_set = {"audio"};
  const Preset offer = preset("Пара", {"photo", "video"}, 1500, PresetMode::price, 1500);
  EXPECT_TRUE(choose_offer(own_set, offer));
  EXPECT_EQ(own_set, (OwnSet{"photo", "video"}));
  EXPECT_FALSE(choose_offer(own_set, offer));

  EXPECT_TRUE(clear_own_set(own_set));
  EXPECT_TRUE(own_set.empty());
  EXPECT_FALSE(clear_own_set(own_set));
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

}  // namespace
}  // namespace quenlari
