#pragma once
// Opening the hub's lock files (`install.lock`, `.account-v2.lock`): whatever another program
// or user put at that path, the open neither follows a link, nor waits for a writer of a FIFO,
// nor leaves a descriptor for a child process to inherit.
#include <filesystem>

#include "platform/unique_fd.hpp"

namespace quenlari::platform {

// Opens the lock file for writing, creating it (0666 before the umask) when missing and never
// truncating it. Invalid when the open fails or what is there is not a regular file: a
// symbolic link (dangling or not), a FIFO, a folder, a device.
UniqueFd open_lock_file(const std::filesystem::path& path);

// An existing lock file opened read-only, for a shared lock where its folder cannot be written
// (flock needs no write access). Nothing is created. `absent` when nothing is at the path;
// otherwise the same refusals as open_lock_file.
struct ExistingLockFile {
  UniqueFd fd;
  bool absent = false;
};
ExistingLockFile open_existing_lock_file(const std::filesystem::path& path);

}  // namespace quenlari::platform
