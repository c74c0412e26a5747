#include "platform/window_system.hpp"

namespace quenlari::platform {

#if defined(__APPLE__)
bool needs_forward_compatible_gl() { return true; }
bool window_sizes_in_points() { return true; }
#else
bool needs_forward_compatible_gl() { return false; }
bool window_sizes_in_points() { return false; }
#endif

}  // namespace quenlari::platform
