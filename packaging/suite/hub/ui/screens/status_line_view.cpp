#include "ui/screens/screens.hpp"
#include "ui/status_line.hpp"

namespace quenlari::screens {

void draw_app_status_line(const HubApp& app, Rect area) { draw_status_line(area, status_line_view(app)); }

}  // namespace quenlari::screens
