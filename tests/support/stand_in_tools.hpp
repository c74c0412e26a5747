#pragma once
// The stand-ins for hdiutil, ditto, codesign and open that this build makes in tools/platform,
// for tests that run the install route end to end on systems without the real tools.
#include <filesystem>

#include "install/platform_tools.hpp"

namespace quenlari::testing {

// The folder the stand-ins are built into; a test should skip when a program it needs is missing.
std::filesystem::path stand_in_folder();

// Tools pointing at the stand-ins; no address opener.
PlatformTools stand_in_tools();

}  // namespace quenlari::testing
