#include <algorithm>
#include <vector>

#include "ui/accessibility.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {

namespace {

std::optional<Action> draw_screen(HubApp& app, Rect window) {
  switch (choose_screen(app)) {
    case Screen::SignIn:
      // Whoever signs in next starts every list at its top.
      forget_scroll_positions();
      return draw_sign_in_screen(app, window);
    case Screen::Workspace:
      return draw_workspace_screen(app, window);
    case Screen::Request:
      return draw_request_screen(app, window);
  }
  return std::nullopt;
}

// The focus never drops to nothing: when the control that had it leaves the screen (an updated
// card leaving «Обновления», a list shrinking after a refresh), the nearest control that remains
// takes it in the next frame, else the section's item. A focus the toolkit moved elsewhere, or one
// a screen asked for, is left alone.
void keep_focus(HubApp& app) {
  const std::span<const AccessNode> nodes = frame_accessibility().nodes();
  std::vector<WidgetId> controls = controls_of(nodes);
  std::optional<WidgetId> focused;
  if (const auto node = std::ranges::find_if(nodes, [](const AccessNode& n) { return n.focused && n.widget != 0; });
      node != nodes.end()) {
    focused = node->widget;
  }
  const auto drawn = [&controls](WidgetId id) { return std::ranges::find(controls, id) != controls.end(); };
  const std::optional<WidgetId> toolkit_focus = focused_widget();
  const bool lost = !focused && app.focus.last_focused && !drawn(*app.focus.last_focused) &&
                    !(toolkit_focus && drawn(*toolkit_focus)) && !focus_request_waiting() && !focus_settling() &&
                    !app.focus.restore && choose_screen(app) == Screen::Workspace;
  if (lost) {
    if (const auto heir = focus_heir(app.focus.last_controls, *app.focus.last_focused, controls)) {
      app.focus.restore = heir;
    } else {
      app.focus.section_pending = true;
    }
  }
  app.focus.last_controls = std::move(controls);
  app.focus.last_focused = focused;
}

}  // namespace

std::optional<Action> draw_frame(HubApp& app, Rect window) {
  // Leaving the request screen gives the keyboard focus back to the control that opened it.
  const bool restoring = app.focus.restore.has_value();
  if (auto control = take_focus_restore(app)) request_focus(*control);
  std::optional<Action> action = draw_screen(app, window);
  // That control is gone (a sent set empties the summary): the section's item takes the focus,
  // so that Tab goes on from a known place.
  if (restoring && focus_request_waiting() && app.signed_in() && !app.request_form) {
    app.focus.section_pending = true;
  }
  keep_focus(app);
  return action;
}

}  // namespace quenlari::screens
