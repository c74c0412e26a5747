#include "install/program_lock.hpp"

#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "install/program_layout.hpp"
#include "platform/lock_file.hpp"

namespace quenlari {

Outcome<ProgramLock> lock_program(const std::filesystem::path& program_folder) {
  const std::filesystem::path path = program_folder / lock_file_name;
  UniqueFd fd = platform::open_lock_file(path);
  if (!fd.valid()) return fail(texts::program_write_failed);
  int rc = 0;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(texts::install_busy);
  return ProgramLock(std::move(fd));
}

}  // namespace quenlari
