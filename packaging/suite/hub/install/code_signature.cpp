#include "install/code_signature.hpp"

#include "install/program_layout.hpp"
#include "platform/child_process.hpp"

namespace quenlari {

Outcome<void> verify_code_signature(const std::filesystem::path& app_bundle, const PlatformTools& tools) {
  if (platform::run_tool(tools.codesign, {"--verify", "--deep", "--strict", app_bundle.string()})) return {};
  return fail(texts::build_refused);
}

}  // namespace quenlari
