#pragma once
// The small line icons of the workspace sidebar, drawn in ink around a centre point.
#include "main/actions.hpp"
#include "ui/rect.hpp"

namespace quenlari::screens {

void draw_section_icon(Section section, Point centre);

}  // namespace quenlari::screens
