// The bridge where no platform accessibility service is built: the window runs without one, as it
// does on Linux when no accessibility bus is in sight.
#include "main/shell/accessibility/platform_accessibility.hpp"

namespace quenlari {

std::unique_ptr<AccessibilityBridge> start_platform_accessibility(std::shared_ptr<DrawingContext> /*drawing*/) {
  return nullptr;
}

}  // namespace quenlari
