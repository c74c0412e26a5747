#include "platform/temporary_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quenlari::platform {
namespace {

constexpr std::size_t unique_part = 6;

}  // namespace

std::filesystem::path user_temporary_folder() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(tmp, ec);
    return ec ? std::filesystem::path(tmp) : absolute;
  }
#if defined(__APPLE__)
  char buffer[PATH_MAX];
  const std::size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buffer, sizeof buffer);
  if (length > 0 && length <= sizeof buffer) return std::filesystem::path(buffer);
#endif
  return "/tmp";
}

std::expected<TemporaryFile, int> create_temporary_file(const std::filesystem::path& folder, std::string_view prefix,
                                                        std::string_view suffix) {
  std::string name = (folder / prefix).string();
  name.append(unique_part, 'X');
  name += suffix;
  UniqueFd fd(::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno);
  return TemporaryFile{std::move(fd), std::filesystem::path(std::move(name))};
}

bool is_mkstemp_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() != prefix.size() + unique_part + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return false;
  return std::ranges::all_of(name.substr(prefix.size(), unique_part), is_ascii_alnum);
}

void remove_files_named(const std::filesystem::path& folder,
                        const std::function<bool(std::string_view name)>& matches) {
  UniqueFd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!at.valid()) return;
  // The listing reads its own descriptor, so `at` stays usable for the removals.
  DIR* dir = ::fdopendir(::fcntl(at.get(), F_DUPFD_CLOEXEC, 0));
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (matches(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st{};
    if (::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(at.get(), name.c_str(), 0);
  }
}

}  // namespace quenlari::platform
