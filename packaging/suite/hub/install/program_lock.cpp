#include "install/program_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "install/program_layout.hpp"
#include "platform/lock_file.hpp"

namespace quenlari {

namespace {

bool try_flock(const UniqueFd& fd, int operation) {
  int rc = 0;
  do {
    rc = ::flock(fd.get(), operation | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

Outcome<ProgramLock> lock_program(const std::filesystem::path& program_folder) {
  UniqueFd fd = platform::open_lock_file(program_folder / lock_file_name);
  if (!fd.valid()) return fail(texts::program_write_failed);
  if (!try_flock(fd, LOCK_EX)) return fail(texts::install_busy);
  return ProgramLock(std::move(fd), true);
}

Outcome<ProgramLock> lock_program_shared(const std::filesystem::path& program_folder) {
  platform::ExistingLockFile file = platform::open_existing_lock_file(program_folder / lock_file_name);
  if (file.absent) return ProgramLock(UniqueFd(), false);
  if (!file.fd.valid()) return fail(texts::program_write_failed);
  if (!try_flock(file.fd, LOCK_SH)) return fail(texts::install_busy);
  return ProgramLock(std::move(file.fd), false);
}

}  // namespace quenlari
