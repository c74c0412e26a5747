#pragma once
// What installs and launches cut short by the end of their process leave in a program folder,
// and its removal by the next holder of the program lock: while the lock is held no other
// process can be writing any of it.
#include <filesystem>

#include "install/platform_tools.hpp"

namespace quenlari {

// Only for a caller that holds the program lock. Removes the temporary files of the folder
// (is_temporary_file_name), the `build-` folders that the record does not name (a build being
// unpacked, or an old one half pruned, when its process ended), and the disk-image mount folders
// (is_mount_folder_name): an empty one is removed, one that is not is detached first, and one
// that cannot be detached stays as it is, since nothing in it is ever deleted. Best effort.
// While `active.json` is there but cannot be read, no build folder is touched: a passing read
// failure must not cost the installed builds.
void reclaim_leftovers(const std::filesystem::path& program_folder, const PlatformTools& tools);

}  // namespace quenlari
