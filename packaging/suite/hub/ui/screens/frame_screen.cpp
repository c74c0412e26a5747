#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"

namespace quenlari::screens {

std::optional<Action> draw_frame(HubApp& app, Rect window) {
  // Closing the request screen gives the keyboard focus back to the control that opened it.
  if (auto control = take_focus_restore(app)) request_focus(*control);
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

}  // namespace quenlari::screens
