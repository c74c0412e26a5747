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

  // Only the exclusive holder may change the folder beyond the record (the leftovers sweep).
  bool exclusive() const noexcept { return exclusive_; }

 private:
  friend Outcome<ProgramLock> lock_program(const std::filesystem::path& program_folder);
  friend Outcome<ProgramLock> lock_program_shared(const std::filesystem::path& program_folder);
  ProgramLock(UniqueFd fd, bool exclusive) noexcept : fd_(std::move(fd)), exclusive_(exclusive) {}
  UniqueFd fd_;
  bool exclusive_ = true;
};

// Opens (creating, never truncating) `install.lock` in the program folder, close-on-exec so
// that no program the hub starts inherits it, and takes the lock without waiting. The folder
// must exist. Fails with the write text when the file cannot be opened or is anything but a
// regular file (platform::open_lock_file), and with the busy text
// when the lock cannot be taken for any reason.
Outcome<ProgramLock> lock_program(const std::filesystem::path& program_folder);

// For opening a program from a folder this process cannot write (a read-only home): the existing
// `install.lock`, opened read-only, under a shared lock, which no install can take meanwhile and
// which other launches share. Without a lock file there is nothing to lock and the holder holds
// none: an install could not make one here either. Fails with the write text when what is at
// the path is refused as in lock_program, and with the busy text when an install holds it.
Outcome<ProgramLock> lock_program_shared(const std::filesystem::path& program_folder);

}  // namespace quenlari
