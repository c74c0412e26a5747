// The copier behind the `ditto` stand-in, and emptying a folder for `hdiutil detach`.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "bundle_tools.hpp"
#include "tree.hpp"

namespace quenlari::bundle {
namespace {

void keep_times(int fd, const struct stat& st) {
#if defined(__APPLE__)
  const struct timespec times[2] = {st.st_atimespec, st.st_mtimespec};
#else
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
#endif
  (void)::futimens(fd, times);  // times are a courtesy; modes and contents are what count
}

Result<void> copy_data(int from, int to, const std::string& shown) {
#if defined(__linux__)
  // In the kernel where the file systems allow it; from where it stopped by reading and writing.
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1u << 30, 0);
    if (n > 0) continue;
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
      return os_error("cannot copy " + shown);
    break;
  }
#endif
  std::vector<char> buffer(128 * 1024);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error("cannot read " + shown);
    if (n == 0) return {};
    if (auto r = tree::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !r) return r;
  }
}

Result<void> copy_file(int src_dir, int dst_dir, const std::string& name, const struct stat& st,
                       const std::string& shown) {
  UniqueFd in(::openat(src_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat again{};
  if (!in.valid() || ::fstat(in.get(), &again) != 0 || !S_ISREG(again.st_mode)) return error("cannot open " + shown);
  UniqueFd out(::openat(dst_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return os_error("cannot create " + shown);
  if (auto r = copy_data(in.get(), out.get(), shown); !r) return r;
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return os_error("cannot set the mode of " + shown);
  keep_times(out.get(), st);
  if (!out.close()) return os_error("cannot write " + shown);
  return {};
}

Result<void> copy_link(int src_dir, int dst_dir, const std::string& name, const std::string& shown) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlinkat(src_dir, name.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return error("cannot read link " + shown);
  target.resize(static_cast<std::size_t>(n));
  if (::symlinkat(target.c_str(), dst_dir, name.c_str()) != 0) return os_error("cannot create link " + shown);
  return {};
}

Result<void> copy_folder(int src, int dst, const std::string& shown) {
  auto names = tree::list_names(src);
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) {
    const std::string path = shown + "/" + name;
    struct stat st{};
    if (::fstatat(src, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error("cannot examine " + path);
    if (S_ISDIR(st.st_mode)) {
      UniqueFd from(::openat(src, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!from.valid()) return os_error("cannot open " + path);
      if (::mkdirat(dst, name.c_str(), 0700) != 0) return os_error("cannot create " + path);
      UniqueFd to(::openat(dst, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!to.valid()) return os_error("cannot open " + path);
      if (auto r = copy_folder(from.get(), to.get(), path); !r) return r;
      // The folder's own mode last: it may forbid writing into it.
      if (::fchmod(to.get(), st.st_mode & 07777) != 0) return os_error("cannot set the mode of " + path);
      keep_times(to.get(), st);
    } else if (S_ISREG(st.st_mode)) {
      if (auto r = copy_file(src, dst, name, st, path); !r) return r;
    } else if (S_ISLNK(st.st_mode)) {
      if (auto r = copy_link(src, dst, name, path); !r) return r;
    } else {
      return error("neither folder, file nor link: " + path);
    }
  }
  return {};
}

Result<void> copy_any(const std::filesystem::path& src, const std::filesystem::path& dst) {
  struct stat st{};
  if (::lstat(src.c_str(), &st) != 0) return os_error("cannot examine " + src.string());
  const std::string parent = dst.parent_path().empty() ? "." : dst.parent_path().string();
  UniqueFd dst_parent(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dst_parent.valid()) return os_error("cannot open " + parent);
  const std::string leaf = dst.filename().string();
  if (S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(src.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return error("cannot read link " + src.string());
    target.resize(static_cast<std::size_t>(n));
    if (::symlinkat(target.c_str(), dst_parent.get(), leaf.c_str()) != 0)
      return os_error("cannot create " + dst.string());
    return {};
  }
  if (S_ISREG(st.st_mode)) {
    const std::string src_parent = src.parent_path().empty() ? "." : src.parent_path().string();
    UniqueFd sp(::open(src_parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sp.valid()) return os_error("cannot open " + src_parent);
    UniqueFd in(::openat(sp.get(), src.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    UniqueFd out(
        ::openat(dst_parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!in.valid() || !out.valid()) return os_error("cannot copy " + src.string());
    if (auto r = copy_data(in.get(), out.get(), src.string()); !r) return r;
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 || !out.close()) return os_error("cannot write " + dst.string());
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return error("neither folder, file nor link: " + src.string());
  auto from = tree::open_folder(src);
  if (!from) return std::unexpected(from.error());
  if (::mkdirat(dst_parent.get(), leaf.c_str(), 0700) != 0) return os_error("cannot create " + dst.string());
  UniqueFd to(::openat(dst_parent.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!to.valid()) return os_error("cannot open " + dst.string());
  if (auto r = copy_folder(from->get(), to.get(), dst.string()); !r) return r;
  if (::fchmod(to.get(), st.st_mode & 07777) != 0) return os_error("cannot set the mode of " + dst.string());
  keep_times(to.get(), st);
  return {};
}

// Removes what copy_any began, never following links.
void remove_partial(const std::filesystem::path& dst) {
  struct stat st{};
  if (::lstat(dst.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (auto fd = tree::open_folder(dst)) {
      (void)::fchmod(fd->get(), (st.st_mode & 07777) | 0700);
      (void)tree::remove_contents(fd->get());
    }
    (void)::rmdir(dst.c_str());
  } else {
    (void)::unlink(dst.c_str());
  }
}

}  // namespace

Result<void> copy_tree(const std::filesystem::path& src, const std::filesystem::path& dst) {
  struct stat st{};
  if (::lstat(dst.c_str(), &st) == 0 || errno != ENOENT) return error("already exists: " + dst.string());
  auto copied = copy_any(src, dst);
  if (!copied) remove_partial(dst);
  return copied;
}

Result<void> empty_folder(const std::filesystem::path& folder) {
  auto fd = tree::open_folder(folder);
  if (!fd) return std::unexpected(fd.error());
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0) return os_error("cannot examine " + folder.string());
  const bool opened = (st.st_mode & 0700) != 0700;
  if (opened && ::fchmod(fd->get(), (st.st_mode & 07777) | 0700) != 0)
    return os_error("cannot open up " + folder.string());
  auto removed = tree::remove_contents(fd->get());
  if (opened) (void)::fchmod(fd->get(), st.st_mode & 07777);
  return removed;
}

}  // namespace quenlari::bundle
