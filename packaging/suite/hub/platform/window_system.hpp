#pragma once
// What the window shell must know of the system's window system; the shell itself stays free of
// per-system branches.

namespace quenlari::platform {

// The system's OpenGL gives a 3.3 core context only when it is asked for a forward-compatible
// one (macOS).
bool needs_forward_compatible_gl();

// Window sizes are given in points (macOS) rather than in pixels of the monitor's content scale.
bool window_sizes_in_points();

}  // namespace quenlari::platform
