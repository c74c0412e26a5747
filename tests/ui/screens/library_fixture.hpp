#pragma once
// A signed-in window for the library and workspace tests: the built-in catalogue, an account
// with grants, orders and subscriptions chosen per test, builds for this computer, and the
// headless harness drawing one screen and keeping the last action it raised. The other screen
// tests share the catalogue and the rectangle comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/records.hpp"
#include "../selection/pricing_fixture.hpp"
#include "api/session_rules.hpp"
#include "main/actions.hpp"
#include "main/hub_app.hpp"
#include "support/ui_harness.hpp"

namespace quenlari::testing {

inline constexpr std::int64_t day = 86400;

inline Catalog builtin_catalog_or_fail() {
  auto catalog = builtin_catalog();
  EXPECT_TRUE(catalog.has_value());
  return catalog.value_or(Catalog{});
}

// The built-in catalogue with a discount for every count from 2 to 16: the whole catalogue fits
// an own set.
inline Catalog full_reach_catalog() {
  Catalog catalog = builtin_catalog_or_fail();
  catalog.discounts = testing_pricing::full_reach_discounts();
  return catalog;
}

inline Grant grant(std::string product, std::int64_t lifetime = 30 * day) {
  return Grant{std::move(product), "subscription", unix_now() + lifetime};
}

inline Order pending_order(std::string product, std::vector<std::string> products = {}) {
  return Order{"order-" + product, std::move(product), std::move(products), 761, "pending"};
}

inline Package build_of(std::string product, std::string version, std::uint64_t size = 5 * 1048576) {
  Package p;
  p.product = product;
  p.platform = "macos";
  p.architecture = "arm64";
  p.version = std::move(version);
  p.sha256 = std::string(64, 'a');
  p.size = size;
  p.url = "https://127.0.0.1:8443/v2/packages/" + product;
  p.filename = product + ".zip";
  return p;
}

inline LibrarySnapshot snapshot_of(Account account, std::vector<Package> packages = {}, bool live = true) {
  LibrarySnapshot s;
  s.catalog = builtin_catalog_or_fail();
  s.session = Saved{account.login, "tok", "https://127.0.0.1:8443/", unix_now() + day};
  s.account = std::move(account);
  s.packages = std::move(packages);
  s.catalog_live = live;
  return s;
}

// Rectangles from fractional window measures, compared to a hundredth of a point by default;
// what the toolkit drew inside scroll areas sits on whole points and needs a looser tolerance.
inline void expect_rect(const Rect& actual, const Rect& expected, float tolerance = 0.01f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.width, expected.width, tolerance);
  EXPECT_NEAR(actual.height, expected.height, tolerance);
}

// The harness around one screen function of HubApp.
struct ScreenHarness {
  using Screen = std::function<std::optional<Action>(HubApp&, Rect)>;

  UiHarness ui;
  HubApp app;
  Screen screen;
  std::optional<Action> last;  // the last action raised in any frame
  float width;
  float height;

  ScreenHarness(Screen draw, float w, float h) : ui(w, h), screen(std::move(draw)), width(w), height(h) {}

  void resize(float w, float h) {
    width = w;
    height = h;
    ui.resize(w, h);
  }
  Rect window() const { return {0.0f, 0.0f, width, height}; }
  UiHarness::Draw draw() {
    return [this] {
      if (auto action = screen(app, window())) last = std::move(action);
    };
  }
  void frame() { ui.frame(draw()); }
  void frames(int count = 2) { ui.frames(count, draw()); }
  // Clicks the control with this label and returns the action raised, if any.
  std::optional<Action> click(std::string_view label, std::optional<Role> role = std::nullopt) {
    last.reset();
    frame();
    ui.click(label, draw(), role);
    return std::exchange(last, std::nullopt);
  }
  bool has(std::string_view label, std::optional<Role> role = std::nullopt) const {
    return ui.tree().find(label, role) != nullptr;
  }
};

}  // namespace quenlari::testing
