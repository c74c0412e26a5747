#include "install/launch.hpp"

#include "install/leftovers.hpp"
#include "install/program_layout.hpp"
#include "install/program_lock.hpp"
#include "platform/child_process.hpp"

namespace quenlari {

Outcome<void> open_build(const std::filesystem::path& program_folder, std::string_view product_id, const Build& build,
                         const PlatformTools& tools) {
  auto folder = build_directory_path(program_folder, build);
  if (!folder) return fail(texts::reinstall);
  auto bundle = find_app_bundle(*folder, product_id);
  if (!bundle) return fail(texts::reinstall);
  // The program lock is close-on-exec, so neither `open` nor the program inherits it.
  if (!platform::run_tool(tools.open, {bundle->string()})) return fail(texts::launch_failed);
  return {};
}

Outcome<void> launch_program(std::string_view product_id, const PlatformTools& tools) {
  auto program_folder = program_directory(product_id);
  if (!program_folder) return std::unexpected(program_folder.error());
  auto lock = lock_program(*program_folder);  // held until the end of every path
  if (!lock) return std::unexpected(lock.error());
  // What a killed install or launch left: no other process can be writing it now.
  reclaim_leftovers(*program_folder, tools);

  auto selection = read_selection(*program_folder);
  if (!selection) return fail(texts::reinstall);
  auto opened = open_build(*program_folder, product_id, selection->current, tools);
  if (opened || !selection->previous) return opened;

  if (auto fallback = open_build(*program_folder, product_id, *selection->previous, tools); !fallback)
    return fallback;
  // The older build runs: open it directly from now on.
  const Selection swapped{*selection->previous, selection->current};
  if (auto written = write_selection(*program_folder, swapped); !written) return written;
  return fail(texts::update_fell_back);
}

}  // namespace quenlari
