// The zip route from arbitrary bytes. Each input is written to a fresh archive file and unpacked
// into a fresh, empty build folder that sits in a fresh parent beside a canary folder. Whatever
// the archive holds, the unpacker must answer success or one of its two texts; nothing in the
// parent but the build folder may change (the canary's folder, file and content stay as they
// were, and no new name appears); the build folder holds only regular files and folders, with
// exactly the permissions unpacking gives (folders 0777 less the umask, files 0755 or 0666 less
// the umask); and no descriptor is left open. Unpacked again with every entry streamed (none
// inflated whole in memory), the archive gets the same answer and the same tree, byte for byte.
// Everything is removed afterwards. The seeds are
// copies of small archives from tests/data/zip, whose README names their sources and licences,
// and two made by fuzz/make_unpack_seeds.py (deflate_*.zip): streams zlib refuses that a more
// lenient inflater would read to the declared size and CRC-32, which both ways must refuse.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "install/program_layout.hpp"
#include "install/unpack.hpp"

namespace {

constexpr std::string_view canary_content = "the canary stays as it is\n";

mode_t process_umask = 022;

void require(bool condition) {
  if (!condition) std::abort();
}

std::string temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// The lowest free descriptor: a descriptor left open by a run moves it.
int lowest_free_descriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  require(fd >= 0);
  ::close(fd);
  return fd;
}

// What must not change about a path, read without following links.
struct Snapshot {
  dev_t device;
  ino_t inode;
  mode_t mode;
  nlink_t links;
  off_t size;
  timespec modified;
  timespec changed;

  bool operator==(const Snapshot& other) const {
    return device == other.device && inode == other.inode && mode == other.mode && links == other.links &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

Snapshot snapshot(const std::string& path) {
  struct stat info{};
  require(::lstat(path.c_str(), &info) == 0);
  return {info.st_dev, info.st_ino, info.st_mode, info.st_nlink, info.st_size, info.st_mtim, info.st_ctim};
}

// The names in the folder open at `fd` (the descriptor stays open).
std::vector<std::string> names_in(int fd) {
  const int copy = ::dup(fd);
  require(copy >= 0);
  DIR* dir = ::fdopendir(copy);
  require(dir != nullptr);
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Checks every entry below the folder open at `fd`, relative to it, so that no path length limit
// stops the walk however deep the archive nested its folders.
void check_tree(int fd) {
  for (const auto& name : names_in(fd)) {
    struct stat info{};
    require(::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0);
    const mode_t permissions = info.st_mode & 07777;
    if (S_ISREG(info.st_mode)) {
      require(permissions == 0755 || permissions == (0666 & ~process_umask));
    } else {
      require(S_ISDIR(info.st_mode));
      require(permissions == (0777 & ~process_umask));
      const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      require(child >= 0);
      check_tree(child);
      ::close(child);
    }
  }
}

// Removes `name` inside the folder open at `parent` and everything below it, giving each folder
// back its owner's rights first so that nothing the archive set can keep it.
void remove_tree(int parent, const std::string& name) {
  struct stat info{};
  require(::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0);
  if (S_ISDIR(info.st_mode)) {
    require(::fchmodat(parent, name.c_str(), 0700, 0) == 0);
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    require(fd >= 0);
    for (const auto& child : names_in(fd)) remove_tree(fd, child);
    ::close(fd);
    require(::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0);
  } else {
    require(::unlinkat(parent, name.c_str(), 0) == 0);
  }
}

// Every path below the folder open at `fd` with its content (folders: a trailing '/').
void collect_tree(int fd, const std::string& prefix, std::map<std::string, std::string>& into) {
  for (const auto& name : names_in(fd)) {
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    require(child >= 0);
    struct stat info{};
    require(::fstat(child, &info) == 0);
    if (S_ISDIR(info.st_mode)) {
      into[prefix + name + "/"];
      collect_tree(child, prefix + name + "/", into);
    } else {
      std::string content(static_cast<std::size_t>(info.st_size), '\0');
      require(::pread(child, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()));
      into[prefix + name] = std::move(content);
    }
    ::close(child);
  }
}

void write_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  require(fd >= 0);
  require(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  require(::close(fd) == 0);
}

std::string read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  require(fd >= 0);
  std::string content(canary_content.size() + 1, '\0');
  const ssize_t n = ::read(fd, content.data(), content.size());
  require(n >= 0);
  content.resize(static_cast<std::size_t>(n));
  ::close(fd);
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  process_umask = ::umask(022);
  ::umask(process_umask);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenlari;
  const std::string tmp = temporary_folder();

  std::string archive = tmp + "/fuzz_unpack-XXXXXX.zip";
  const int archive_fd = ::mkstemps(archive.data(), 4);
  require(archive_fd >= 0);
  ::close(archive_fd);
  write_file(archive, std::string_view(reinterpret_cast<const char*>(data), size));

  std::string parent = tmp + "/fuzz_unpack-XXXXXX";
  require(::mkdtemp(parent.data()) != nullptr);
  const std::string build = parent + "/build";
  const std::string canary = parent + "/canary";
  const std::string keep = canary + "/keep";
  require(::mkdir(build.c_str(), 0700) == 0);
  require(::mkdir(canary.c_str(), 0700) == 0);
  require(::close(::open(keep.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) == 0);
  write_file(keep, canary_content);
  const Snapshot parent_before = snapshot(parent);
  const Snapshot canary_before = snapshot(canary);
  const Snapshot keep_before = snapshot(keep);
  const Snapshot build_before = snapshot(build);
  const int free_before = lowest_free_descriptor();

  const auto result = unpack_zip(archive, build);

  require(lowest_free_descriptor() == free_before);
  require(result.has_value() || result.error() == texts::build_refused ||
          result.error() == texts::program_write_failed);

  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  require(parent_fd >= 0);
  const auto in_parent = names_in(parent_fd);
  require(std::set<std::string>(in_parent.begin(), in_parent.end()) == std::set<std::string>{"build", "canary"});
  require(snapshot(parent) == parent_before);
  require(snapshot(canary) == canary_before);
  require(snapshot(keep) == keep_before);
  require(read_file(keep) == canary_content);
  const int canary_fd = ::open(canary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  require(canary_fd >= 0);
  require(names_in(canary_fd) == std::vector<std::string>{"keep"});
  ::close(canary_fd);

  // The build folder itself is the one made above, still a real folder.
  const Snapshot build_after = snapshot(build);
  require(S_ISDIR(build_after.mode) && build_after.inode == build_before.inode &&
          build_after.device == build_before.device);
  const int build_fd = ::open(build.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  require(build_fd >= 0);
  check_tree(build_fd);

  const std::string streamed = parent + "/streamed";
  require(::mkdir(streamed.c_str(), 0700) == 0);
  // Last of the three: the archive is released as it is read, as an install's download is.
  const auto streamed_result = unpack_zip(archive, streamed, 0, quenlari::PackageFile::release_as_read);
  require(streamed_result.has_value() == result.has_value());
  if (!result) require(streamed_result.error() == result.error());
  const int streamed_fd = ::open(streamed.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  require(streamed_fd >= 0);
  std::map<std::string, std::string> tree;
  std::map<std::string, std::string> streamed_tree;
  collect_tree(build_fd, "", tree);
  collect_tree(streamed_fd, "", streamed_tree);
  require(tree == streamed_tree);
  ::close(streamed_fd);
  ::close(build_fd);

  remove_tree(parent_fd, "streamed");
  remove_tree(parent_fd, "build");
  remove_tree(parent_fd, "canary");
  ::close(parent_fd);
  require(::rmdir(parent.c_str()) == 0);
  require(::unlink(archive.c_str()) == 0);
  return 0;
}
