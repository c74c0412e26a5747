#pragma once
// Creates folders and files strictly inside one folder. Every step is taken relative to an open
// descriptor of the parent folder and never follows a symbolic link, and a file is only ever
// created new: whatever already lies in the tree, nothing can be written outside it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace quenlari {

class ConfinedFolder {
 public:
  // Opens the root folder itself (a real folder, not a link); nullopt when that fails.
  static std::optional<ConfinedFolder> open(const std::filesystem::path& root);

  // Relative paths below are '/'-separated and already checked: no empty, `.` or `..` component.

  // Creates every missing folder of the path (0777 before the umask). An existing folder is
  // fine; anything else in the way (a file, a link) fails.
  bool make_folders(std::string_view relative);

  // Creates the missing parent folders, then the file itself for reading and writing, 0666
  // before the umask, failing if anything at all exists at that path. Close-on-exec.
  UniqueFd create_file(std::string_view relative);

 private:
  explicit ConfinedFolder(UniqueFd root) : root_(std::move(root)) {}
  // An open descriptor of the folder at `relative` ("" is the root), creating what is missing.
  int folder(std::string_view relative);

  UniqueFd root_;
  // The folder most recently opened for a file: archives list neighbours together.
  std::string cached_path_;
  UniqueFd cached_;
};

}  // namespace quenlari
