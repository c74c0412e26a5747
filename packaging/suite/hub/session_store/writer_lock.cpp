#include "session_store/writer_lock.hpp"

#include <sys/file.h>

#include <cerrno>

#include "platform/lock_file.hpp"
#include "session_store/private_folder.hpp"

namespace quenlari {

std::expected<WriterLock, std::string> WriterLock::take(const std::filesystem::path& profile_folder) {
  if (auto made = make_private_folder(profile_folder); !made) return std::unexpected(made.error());
  const std::filesystem::path path = profile_folder / writer_lock_name;
  UniqueFd fd = platform::open_lock_file(path);
  if (!fd.valid()) return std::unexpected("Cannot open the session lock");
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(os_error("Cannot lock the session lock", errno));
  }
  return WriterLock(std::move(fd));
}

}  // namespace quenlari
