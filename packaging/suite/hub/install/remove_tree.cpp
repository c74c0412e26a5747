#include "install/remove_tree.hpp"

#include <system_error>

namespace quenlari {

namespace fs = std::filesystem;

void remove_tree(const fs::path& root) {
  std::error_code ec;
  fs::remove_all(root, ec);
  if (!ec) return;
  auto open_up = [](const fs::path& folder, auto& self) -> void {
    std::error_code ignored;
    if (!fs::is_directory(fs::symlink_status(folder, ignored))) return;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored)) {
      self(it->path(), self);
    }
  };
  open_up(root, open_up);
  fs::remove_all(root, ec);
}

}  // namespace quenlari
