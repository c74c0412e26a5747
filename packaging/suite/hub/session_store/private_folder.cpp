#include "session_store/private_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quenlari {
namespace {

// mkdir with 0700, then the parents on demand; an existing entry counts as done here and is
// judged by the caller's own look at the final folder.
int create_folders(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  const std::filesystem::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return ENOENT;
  if (int err = create_folders(parent); err != 0) return err;
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

std::string os_error(std::string_view what, int err) {
  return std::string(what) + ": " + std::generic_category().message(err);
}

std::expected<mode_t, std::string> make_private_folder(const std::filesystem::path& folder) {
  if (int err = create_folders(folder); err != 0)
    return std::unexpected(os_error("Cannot create " + folder.string(), err));
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected("Expected a private session directory");
  return st.st_mode;
}

}  // namespace quenlari
