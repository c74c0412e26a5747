#include "session_store/writer_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "session_store/private_folder.hpp"

namespace quenlari {

std::expected<WriterLock, std::string> WriterLock::take(const std::filesystem::path& profile_folder) {
  if (auto made = make_private_folder(profile_folder); !made) return std::unexpected(made.error());
  const std::filesystem::path path = profile_folder / writer_lock_name;
  // Close-on-exec: a program the hub starts must never inherit the lock.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid()) return std::unexpected(os_error("Cannot open the session lock", errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(os_error("Cannot lock the session lock", errno));
  }
  return WriterLock(std::move(fd));
}

}  // namespace quenlari
