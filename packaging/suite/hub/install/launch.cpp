#include "install/launch.hpp"

#include <system_error>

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

namespace {

// No folder at all: a first install ended before making it, or the customer removed it. A folder
// that cannot be looked at is left to the lock, which names the rights.
bool program_folder_missing(const std::filesystem::path& program_folder) {
  std::error_code ec;
  const auto type = std::filesystem::status(program_folder, ec).type();
  return type != std::filesystem::file_type::directory && type != std::filesystem::file_type::none;
}

// The exclusive lock; where the lock file cannot be opened for writing (a read-only home) and a
// build is recorded, the shared one, since opening a program only reads.
Outcome<ProgramLock> lock_for_launch(const std::filesystem::path& program_folder) {
  auto lock = lock_program(program_folder);
  if (lock || lock.error() != texts::program_write_failed || !read_selection(program_folder)) return lock;
  return lock_program_shared(program_folder);
}

}  // namespace

Outcome<void> launch_program(std::string_view product_id, const PlatformTools& tools) {
  auto program_folder = program_directory(product_id);
  if (!program_folder) return std::unexpected(program_folder.error());
  if (program_folder_missing(*program_folder)) return fail(texts::reinstall);
  auto lock = lock_for_launch(*program_folder);  // held until the end of every path
  if (!lock) return std::unexpected(lock.error());
  // What a killed install or launch left: no other process can be writing it now. A shared
  // holder leaves it for the next exclusive one.
  if (lock->exclusive()) reclaim_leftovers(*program_folder, tools);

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
