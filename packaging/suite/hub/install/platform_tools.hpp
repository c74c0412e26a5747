#pragma once
// Where the operating system's tools live. The build settings give the real paths (or the
// stand-ins on systems without them); tests point these at scripts of their own.
#include <filesystem>

#include "build_settings.hpp"

namespace quenlari {

struct PlatformTools {
  std::filesystem::path hdiutil;     // attaches and detaches disk images
  std::filesystem::path ditto;       // copies a bundle
  std::filesystem::path codesign;    // verifies a code signature
  std::filesystem::path open;        // hands a bundle to the application launcher
  std::filesystem::path url_opener;  // hands an address to the browser
};

inline PlatformTools default_platform_tools() {
  return PlatformTools{
      .hdiutil = std::filesystem::path(build::tool_hdiutil),
      .ditto = std::filesystem::path(build::tool_ditto),
      .codesign = std::filesystem::path(build::tool_codesign),
      .open = std::filesystem::path(build::tool_open),
      .url_opener = std::filesystem::path(build::url_opener),
  };
}

}  // namespace quenlari
