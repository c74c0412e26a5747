#pragma once
// A stand-in application for window mode until HubApp is wired in: it draws a sign-in-like
// page with the shared widgets so the window, fonts and icons can be looked at.
#include <memory>

#include "main/window_shell.hpp"

namespace quenlari {

std::unique_ptr<FrameHandler> create_placeholder_screen(AppEnvironment environment);

}  // namespace quenlari
