// Where the keyboard focus goes when the control that had it leaves the screen.
#include "ui/accessibility.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quenlari {
namespace {

TEST(FocusHeir, IsTheNearestControlThatRemainsTheNextOnesFirst) {
  struct Case {
    std::vector<WidgetId> before;
    WidgetId lost;
    std::vector<WidgetId> now;
    std::optional<WidgetId> heir;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, 3, {1, 2, 4}, 4},       // a card left the list: the next one takes its place
      {{1, 2, 3, 4}, 4, {1, 2, 3}, 3},       // the last card left: the one before it
      {{1, 2, 3, 4, 5}, 3, {1, 5}, 5},       // several left at once
      {{1, 2, 3}, 2, {1, 9, 3}, 3},          // new controls are not the heir: they were not in reading order
      {{1, 2, 3}, 2, {7, 8}, std::nullopt},  // nothing of the last frame remains (another screen)
      {{1, 2, 3}, 5, {1, 3}, std::nullopt},  // the lost control was not among the last frame's
  };
  for (const Case& c : cases) EXPECT_EQ(focus_heir(c.before, c.lost, c.now), c.heir) << c.lost;
}

TEST(FocusHeir, ControlsAreTheEnabledNodesWithAnIdentityInReadingOrder) {
  AccessNode text;
  AccessNode button;
  button.widget = 4;
  AccessNode greyed;
  greyed.widget = 5;
  greyed.disabled = true;
  AccessNode field;
  field.widget = 2;
  const std::vector<AccessNode> nodes = {text, button, greyed, field};
  EXPECT_EQ(controls_of(nodes), (std::vector<WidgetId>{4, 2}));
}

}  // namespace
}  // namespace quenlari
