#include "support/stand_in_tools.hpp"

namespace quenlari::testing {

std::filesystem::path stand_in_folder() { return std::filesystem::path(HUB_BINARY_DIR) / "tools/platform"; }

PlatformTools stand_in_tools() {
  const std::filesystem::path folder = stand_in_folder();
  return PlatformTools{.hdiutil = folder / "hdiutil",
                       .ditto = folder / "ditto",
                       .codesign = folder / "codesign",
                       .open = folder / "open",
                       .url_opener = {}};
}

}  // namespace quenlari::testing
