#pragma once
// The status line every screen shows at a place of its choosing: the running operation (a
// spinner and its status text, or a download's progress bar), otherwise the notice.
#include "ui/base/status_line_rules.hpp"
#include "ui/rect.hpp"

namespace quenlari {

// Draws what status_line(view) decides.
void draw_status_line(Rect rect, const StatusLineView& view);

}  // namespace quenlari
