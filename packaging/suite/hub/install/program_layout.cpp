#include "install/program_layout.hpp"

#include <dirent.h>

#include <algorithm>
#include <cassert>

#include "platform/platform.hpp"
#include "platform/temporary_files.hpp"

namespace quenlari {

bool is_program_id(std::string_view product_id) {
  return std::ranges::find(program_ids, product_id) != program_ids.end();
}

std::string executable_name(std::string_view product_id) {
  assert(is_program_id(product_id));
  if (product_id == "photo") return "Quenlari";
  if (product_id == "vector") return "QuenlariVector";
  return "quenlari-" + std::string(product_id);
}

bool is_build_directory_name(std::string_view name) {
  if (!name.starts_with(build_prefix) || name.size() == build_prefix.size()) return false;
  return std::ranges::all_of(name.substr(build_prefix.size()), platform::is_ascii_alnum);
}

bool is_temporary_file_name(std::string_view name) {
  return platform::is_mkstemp_name(name, download_temporary_prefix, ".zip") ||
         platform::is_mkstemp_name(name, download_temporary_prefix, ".dmg") ||
         platform::is_mkstemp_name(name, record_temporary_prefix);
}

bool is_mount_folder_name(std::string_view name) { return platform::is_mkstemp_name(name, mount_folder_prefix); }

std::optional<std::vector<std::string>> list_names(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

void remove_leftover_temporary_files(const std::filesystem::path& program_folder) {
  platform::remove_files_named(program_folder, is_temporary_file_name);
}

Outcome<std::filesystem::path> programs_base() {
  auto home = platform::home_from_env_or_user_db();
  if (!home) return fail(texts::program_write_failed);
  return platform::profile_folder_in(*home) / "Programs";
}

Outcome<std::filesystem::path> program_directory(std::string_view product_id) {
  if (!is_program_id(product_id)) return fail(texts::build_refused);
  auto base = programs_base();
  if (!base) return base;
  return *base / product_id;
}

}  // namespace quenlari
