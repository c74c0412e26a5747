#include "platform/durable.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/unique_fd.hpp"

namespace quenlari::platform {
namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool fsync_retrying(int fd) {
  int rc = 0;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// The names in the folder open at `fd`; the descriptor stays open and usable.
bool list(int fd, std::vector<std::string>& names) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const bool complete = errno == 0;
  ::closedir(dir);
  return complete;
}

// Files first, then each sub-folder's tree, then the folder itself (its entries).
bool sync_below(int folder) {
  std::vector<std::string> names;
  if (!list(folder, names)) return false;
  for (const std::string& name : names) {
    struct stat st{};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(st.st_mode)) {
      // O_NONBLOCK: nothing can block an open of a regular file, but a swap for a FIFO could.
      const UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!file.valid() || !fsync_retrying(file.get())) return false;
    } else if (S_ISDIR(st.st_mode)) {
      const UniqueFd child(::openat(folder, name.c_str(), folder_flags));
      if (!child.valid() || !sync_below(child.get())) return false;
    }
  }
  return fsync_retrying(folder);
}

}  // namespace

void start_writeback(int fd) {
#if defined(__linux__)
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

bool sync_folder(const std::filesystem::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), folder_flags));
  return fd.valid() && full_sync(fd.get());
}

bool sync_tree(const std::filesystem::path& root) {
#if defined(__linux__)
  // One call for the whole tree: the file system writes back everything it holds, in its own
  // order, instead of one journal commit per file.
  const UniqueFd fd(::open(root.c_str(), folder_flags));
  return fd.valid() && ::syncfs(fd.get()) == 0;
#else
  return sync_each_in_tree(root);
#endif
}

bool sync_each_in_tree(const std::filesystem::path& root) {
  const UniqueFd fd(::open(root.c_str(), folder_flags));
  return fd.valid() && sync_below(fd.get()) && full_sync(fd.get());
}

}  // namespace quenlari::platform
