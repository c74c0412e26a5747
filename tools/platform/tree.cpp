#include "tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "crypto.hpp"

namespace quenlari::bundle::tree {
namespace {

Result<std::string> read_link(int dir_fd, const std::string& name, std::string_view shown) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir_fd, name.c_str(), target.data(), target.size());
    if (n < 0) return os_error("cannot read link " + std::string(shown));
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

Result<void> scan_folder(int dir_fd, const std::string& prefix, const ScanOptions& options, std::vector<Entry>& out) {
  auto names = list_names(dir_fd);
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) {
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    if (!options.skip.empty() && rel == options.skip) continue;
    struct stat st{};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error("cannot examine " + rel);
    Entry entry;
    entry.path = rel;
    if (S_ISDIR(st.st_mode)) {
      entry.kind = Kind::dir;
      entry.mode = st.st_mode & 07777;
      out.push_back(std::move(entry));
      UniqueFd child(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child.valid()) return os_error("cannot open folder " + rel);
      if (auto r = scan_folder(child.get(), rel, options, out); !r) return r;
    } else if (S_ISREG(st.st_mode)) {
      entry.kind = Kind::file;
      entry.mode = st.st_mode & 07777;
      entry.size = static_cast<std::uint64_t>(st.st_size);
      if (options.hash_files) {
        UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) return os_error("cannot open " + rel);
        struct stat again{};
        if (::fstat(fd.get(), &again) != 0 || !S_ISREG(again.st_mode) || again.st_ino != st.st_ino)
          return error("changed while reading: " + rel);
        std::uint64_t size = 0;
        auto digest = sha256_hex(fd.get(), size);
        if (!digest) return error(digest.error() + ": " + rel);
        entry.sha256 = std::move(*digest);
        entry.size = size;
      }
      out.push_back(std::move(entry));
    } else if (S_ISLNK(st.st_mode)) {
      entry.kind = Kind::symlink;
      auto target = read_link(dir_fd, name, rel);
      if (!target) return std::unexpected(target.error());
      entry.target = std::move(*target);
      out.push_back(std::move(entry));
    } else {
      return error("neither folder, file nor link: " + rel);
    }
  }
  return {};
}

const Entry* find_entry(const std::vector<Entry>& sorted, std::string_view path) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), path,
                             [](const Entry& e, std::string_view p) { return e.path < p; });
  return it != sorted.end() && it->path == path ? &*it : nullptr;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Walks `target` from the folder `stack` like the kernel does: links met on the way are
// followed (their ".." applies to where they lead). Names that do not exist are taken
// literally, which can only be stricter than the system.
bool resolve(const std::vector<Entry>& sorted, std::vector<std::string>& stack, std::string_view target, int& hops) {
  if (target.empty() || target.front() == '/') return false;
  for (std::string_view part : split_path(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (stack.empty()) return false;
      stack.pop_back();
      continue;
    }
    stack.emplace_back(part);
    const Entry* entry = find_entry(sorted, join(stack));
    if (entry != nullptr && entry->kind == Kind::symlink) {
      if (++hops > 40) return false;  // a loop: the system gives up too, call it unsafe
      stack.pop_back();
      if (!resolve(sorted, stack, entry->target, hops)) return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string parent_of(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

Result<UniqueFd> open_folder(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return os_error("not a folder (or a link): " + path.string());
  return fd;
}

Result<std::vector<std::string>> list_names(int dir_fd) {
  const int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return os_error("cannot list folder");
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return os_error("cannot list folder");
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) break;
    std::string_view name(d->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int saved = errno;
  ::closedir(dir);
  if (saved != 0) {
    errno = saved;
    return os_error("cannot list folder");
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::vector<Entry>> scan(int root_fd, const ScanOptions& options) {
  std::vector<Entry> entries;
  if (auto r = scan_folder(root_fd, "", options, entries); !r) return std::unexpected(r.error());
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return entries;
}

Result<ScannedRoot> scan_root(const std::filesystem::path& path, const ScanOptions& options) {
  auto fd = open_folder(path);
  if (!fd) return std::unexpected(fd.error());
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0) return os_error("cannot examine " + path.string());
  auto entries = scan(fd->get(), options);
  if (!entries) return std::unexpected(entries.error());
  return ScannedRoot{std::move(*fd), static_cast<unsigned>(st.st_mode & 07777), std::move(*entries)};
}

Result<UniqueFd> open_beneath(int root_fd, std::string_view rel, int flags) {
  const auto parts = split_path(rel);
  UniqueFd current;
  int at = root_fd;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string part(parts[i]);
    if (part.empty() || part == "." || part == "..") return error("bad path: " + std::string(rel));
    const bool last = i + 1 == parts.size();
    const int how = last ? (flags | O_NOFOLLOW | O_CLOEXEC) : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    UniqueFd next(::openat(at, part.c_str(), how));
    if (!next.valid()) return os_error("cannot open " + std::string(rel));
    current = std::move(next);
    at = current.get();
  }
  return current;
}

Result<void> remove_contents(int dir_fd) {
  auto names = list_names(dir_fd);
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) {
    struct stat st{};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error("cannot examine " + name);
    if (S_ISDIR(st.st_mode)) {
      UniqueFd child(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child.valid()) return os_error("cannot open folder " + name);
      if ((st.st_mode & 0700) != 0700 && ::fchmod(child.get(), (st.st_mode & 07777) | 0700) != 0)
        return os_error("cannot open up " + name);
      if (auto r = remove_contents(child.get()); !r) return r;
      child.close();
      if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return os_error("cannot remove " + name);
    } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0) {
      return os_error("cannot remove " + name);
    }
  }
  return {};
}

Result<std::string> read_all(int fd, std::size_t limit) {
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("read failed");
    }
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > limit) return error("file too large");
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("write failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool link_stays_inside(const std::vector<Entry>& sorted_entries, const Entry& link) {
  std::vector<std::string> stack;
  const std::string parent = parent_of(link.path);
  if (!parent.empty())
    for (std::string_view part : split_path(parent)) stack.emplace_back(part);
  int hops = 0;
  return resolve(sorted_entries, stack, link.target, hops);
}

}  // namespace quenlari::bundle::tree
