#include "ui/screens/screens.hpp"

namespace quenlari::screens {

// Placeholder until the status line is wired.
void draw_app_status_line(const HubApp&, Rect) {}

}  // namespace quenlari::screens
