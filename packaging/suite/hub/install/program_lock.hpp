#pragma once
// The per-program lock that serialises installs and launches of one program, also across
// running copies of the hub: an exclusive flock on `install.lock`, never waited for.
#include <filesystem>
#include <utility>

#include "api/service_text.hpp"
#include "platform/unique_fd.hpp"

namespace quenlari {

// A held lock; dropping it closes the file and so releases the lock. The file stays on disk.
class ProgramLock {
 public:
  ProgramLock(ProgramLock&&) noexcept = default;
  ProgramLock& operator=(ProgramLock&&) noexcept = default;

 private:
  friend Outcome<ProgramLock> lock_program(const std::filesystem::path& program_folder);
  explicit ProgramLock(UniqueFd fd) noexcept : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Opens (creating, never truncating) `install.lock` in the program folder, close-on-exec so
// that no program the hub starts inherits it, and takes the lock without waiting. The folder
// must exist. Fails with the write text when the file cannot be opened or is anything but a
// regular file (platform::open_lock_file), and with the busy text
// when the lock cannot be taken for any reason.
Outcome<ProgramLock> lock_program(const std::filesystem::path& program_folder);

}  // namespace quenlari
