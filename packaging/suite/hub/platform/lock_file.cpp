#include "platform/lock_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace quenlari::platform {

namespace {

// A FIFO, folder, device (or anything else but a regular file) is refused.
UniqueFd regular_only(UniqueFd fd) {
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  return fd;
}

}  // namespace

UniqueFd open_lock_file(const std::filesystem::path& path) {
  // O_NOFOLLOW: a link is refused, not created at its target. O_NONBLOCK: a FIFO without a
  // reader fails at once instead of hanging the open; one with a reader is refused below.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.valid()) return fd;
  return regular_only(std::move(fd));
}

ExistingLockFile open_existing_lock_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return ExistingLockFile{UniqueFd(), errno == ENOENT};
  return ExistingLockFile{regular_only(std::move(fd)), false};
}

}  // namespace quenlari::platform
