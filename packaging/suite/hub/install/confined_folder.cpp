#include "install/confined_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace quenlari {
namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens (making it first if missing) the folder `name` inside the folder `parent`.
UniqueFd enter(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return UniqueFd();
  // O_NOFOLLOW | O_DIRECTORY: a link or a file in the way fails here instead of being used.
  return UniqueFd(::openat(parent, name.c_str(), folder_flags));
}

}  // namespace

std::optional<ConfinedFolder> ConfinedFolder::open(const std::filesystem::path& root) {
  UniqueFd fd(::open(root.c_str(), folder_flags));
  if (!fd.valid()) return std::nullopt;
  return ConfinedFolder(std::move(fd));
}

int ConfinedFolder::folder(std::string_view relative) {
  if (relative.empty()) return root_.get();
  if (cached_.valid() && cached_path_ == relative) return cached_.get();
  cached_ = UniqueFd();
  UniqueFd current;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative.find('/', start);
    const std::string name(relative.substr(start, slash - start));
    UniqueFd next = enter(current.valid() ? current.get() : root_.get(), name);
    if (!next.valid()) return -1;
    current = std::move(next);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  cached_path_ = std::string(relative);
  cached_ = std::move(current);
  return cached_.get();
}

bool ConfinedFolder::make_folders(std::string_view relative) { return folder(relative) >= 0; }

UniqueFd ConfinedFolder::create_file(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  const int at = folder(parent);
  if (at < 0) return UniqueFd();
  return UniqueFd(::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

}  // namespace quenlari
