#pragma once
// The platform's accessibility service behind the bridge seam: AT-SPI 2 through ATK and the ATK
// bridge on Linux (atk_bridge.cpp). Where no implementation is built, or no bus is in sight,
// nullptr.
#include <memory>

#include "main/shell/accessibility/accessibility_bridge.hpp"

namespace quenlari {

std::unique_ptr<AccessibilityBridge> start_platform_accessibility(std::shared_ptr<DrawingContext> drawing);

}  // namespace quenlari
