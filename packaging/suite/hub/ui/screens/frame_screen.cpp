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
  return action;
}

}  // namespace quenlari::screens
