#include "install/leftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "install/activation.hpp"
#include "install/program_layout.hpp"
#include "install/remove_tree.hpp"
#include "platform/child_process.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;

// The real folders (links are left alone) directly in `folder` whose names `matches` accepts.
template <class Match>
std::vector<std::string> folders_named(const fs::path& folder, Match matches) {
  std::vector<std::string> names;
  for (std::string& name : list_names(folder).value_or(std::vector<std::string>{})) {
    struct stat st{};
    if (matches(std::string_view(name)) && ::lstat((folder / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      names.push_back(std::move(name));
  }
  return names;
}

void remove_unrecorded_builds(const fs::path& program_folder) {
  const fs::path record = program_folder / selection_file_name;
  struct stat st{};
  std::optional<Selection> selection;
  if (::lstat(record.c_str(), &st) == 0) {
    selection = read_selection(program_folder);
    if (!selection) return;
  } else if (errno != ENOENT) {
    return;
  }
  auto recorded = [&](std::string_view name) {
    return selection &&
           (selection->current.directory == name || (selection->previous && selection->previous->directory == name));
  };
  for (const std::string& name : folders_named(program_folder, is_build_directory_name)) {
    if (!recorded(name)) remove_tree(program_folder / name);
  }
}

// rmdir only, never a recursive delete: whatever is mounted there stays untouched until the
// disk-image tool has detached it.
void remove_mount_folder(const fs::path& folder, const PlatformTools& tools) {
  if (::rmdir(folder.c_str()) == 0 || (errno != ENOTEMPTY && errno != EEXIST && errno != EBUSY)) return;
  if (platform::run_tool(tools.hdiutil, {"detach", "-quiet", folder.string()})) ::rmdir(folder.c_str());
}

}  // namespace

void reclaim_leftovers(const fs::path& program_folder, const PlatformTools& tools) {
  remove_leftover_temporary_files(program_folder);
  remove_unrecorded_builds(program_folder);
  for (const std::string& name : folders_named(program_folder, is_mount_folder_name))
    remove_mount_folder(program_folder / name, tools);
}

}  // namespace quenlari
