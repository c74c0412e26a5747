#include "install/program_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "install/program_layout.hpp"

namespace quenlari {

ProgramLock::ProgramLock(ProgramLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProgramLock& ProgramLock::operator=(ProgramLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ProgramLock::~ProgramLock() {
  if (fd_ >= 0) ::close(fd_);
}

Outcome<ProgramLock> lock_program(const std::filesystem::path& program_folder) {
  const std::filesystem::path path = program_folder / lock_file_name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(texts::program_write_failed);
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return fail(texts::install_busy);
  }
  return ProgramLock(fd);
}

}  // namespace quenlari
