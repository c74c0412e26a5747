#include "ui/screens/screens.hpp"

namespace quenlari::screens {

std::optional<Action> draw_frame(HubApp& app, Rect window) {
  switch (choose_screen(app)) {
    case Screen::SignIn:
      return draw_sign_in_screen(app, window);
    case Screen::Workspace:
      return draw_workspace_screen(app, window);
    case Screen::Request:
      return draw_request_screen(app, window);
  }
  return std::nullopt;
}

}  // namespace quenlari::screens
