#pragma once
// The drawing half of a frame: the drawing step, then the frame's action (at most one; a later
// control replaces an earlier one) to the dispatcher. The window shell runs the results step
// (dispatcher.hpp) just before it.
#include <functional>
#include <optional>

#include "main/actions.hpp"
#include "main/dispatcher.hpp"
#include "main/hub_app.hpp"

namespace quenlari {

// The drawing step: fills the window, draws the screen that choose_screen names, and returns
// the action the customer raised this frame, if any. The screens provide it.
using DrawFrame = std::function<std::optional<Action>(HubApp&)>;

void run_frame(HubApp& app, const Environment& env, const DrawFrame& draw_frame);

}  // namespace quenlari
