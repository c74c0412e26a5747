#pragma once
// The code-signature check of an unpacked application bundle.
#include <filesystem>

#include "api/service_text.hpp"
#include "install/platform_tools.hpp"

namespace quenlari {

// `codesign --verify --deep --strict BUNDLE`: success only when the tool ran and exited with 0;
// otherwise (including a tool that is missing or cannot start) the build-refused text.
Outcome<void> verify_code_signature(const std::filesystem::path& app_bundle,
                                    const PlatformTools& tools = default_platform_tools());

}  // namespace quenlari
