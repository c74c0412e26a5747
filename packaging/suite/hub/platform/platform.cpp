#include "platform/platform.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace quenlari::platform {

bool full_sync(int fd) {
  int rc = 0;
#if defined(__APPLE__)
  // fsync on macOS stops at the drive, whose own cache a power cut can lose; F_FULLFSYNC empties
  // that cache too (all of it, not only this file's data).
  do {
    rc = ::fcntl(fd, F_FULLFSYNC);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  // Some file systems refuse F_FULLFSYNC; fsync is the best they offer.
#endif
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

void set_thread_name(std::string_view name) {
  std::string copy(name.substr(0, 15));  // Linux limits names to 15 bytes
#if defined(__APPLE__)
  ::pthread_setname_np(copy.c_str());
#else
  ::pthread_setname_np(::pthread_self(), copy.c_str());
#endif
}

void release_range(int fd, std::uint64_t from, std::uint64_t to) {
#if defined(__linux__)
  constexpr std::uint64_t page = 4096;
  const std::uint64_t start = (from + page - 1) / page * page;
  const std::uint64_t end = to / page * page;
  if (end > start) {
    ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(start),
                static_cast<off_t>(end - start));
  }
#else
  (void)fd;
  (void)from;
  (void)to;
#endif
}

std::optional<std::filesystem::path> home_from_env() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return std::nullopt;
  return std::filesystem::path(home);
}

std::optional<std::filesystem::path> home_from_env_or_user_db() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::filesystem::path profile_folder_in(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / "Quenlari";
}

}  // namespace quenlari::platform
