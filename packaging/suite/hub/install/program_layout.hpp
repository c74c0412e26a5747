#pragma once
// Where installed programs live: one folder per product under the user's Application Support
// folder, holding `install.lock`, `active.json` and `build-` folders.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/service_text.hpp"

namespace quenlari {

namespace texts {
inline constexpr std::string_view build_refused = "Сборка не прошла проверку. Обновите список программ.";
inline constexpr std::string_view program_write_failed =
    "Не удалось записать программу. Проверьте права доступа и свободное место.";
inline constexpr std::string_view install_busy = "Установка этой программы уже выполняется.";
}  // namespace texts

// The only products that can have a program folder.
inline constexpr std::array<std::string_view, 16> program_ids = {
    "photo",     "vector",   "video",     "library", "pdf",  "effects", "animation", "layout",
    "interface", "textures", "materials", "audio",   "text", "slides",  "cad",       "sheets"};

inline constexpr std::string_view lock_file_name = "install.lock";
inline constexpr std::string_view selection_file_name = "active.json";
inline constexpr std::string_view build_prefix = "build-";

// The temporary files of a program folder, made by mkstemp: the download
// (`.download-XXXXXX.zip` or `.dmg`) and the record on its way to `active.json`
// (`.active.json.XXXXXX`).
inline constexpr std::string_view download_temporary_prefix = ".download-";
inline constexpr std::string_view record_temporary_prefix = ".active.json.";

// Whether `name` is one of those temporary files, by the exact form the hub gives them.
bool is_temporary_file_name(std::string_view name);

// A disk image is attached at a fresh folder `.mount-XXXXXX` (mkdtemp) in the program folder,
// where the program lock covers it: one that a killed install left is found by the next holder
// of the lock, never mistaken for anyone else's.
inline constexpr std::string_view mount_folder_prefix = ".mount-";
bool is_mount_folder_name(std::string_view name);

// Names of the folder's entries ("." and ".." left out); listing stops at the first entry that
// cannot be read. Nothing when the folder cannot be opened.
std::optional<std::vector<std::string>> list_names(const std::filesystem::path& folder);

// Removes the temporary files a killed install or launch left in the program folder. Only for
// a caller that holds the program lock: then no other process can be writing one.
void remove_leftover_temporary_files(const std::filesystem::path& program_folder);

// Exact, case-sensitive match against program_ids.
bool is_program_id(std::string_view product_id);

// The name of the executable inside `Contents/MacOS` of the product's bundle.
// Precondition: is_program_id(product_id).
std::string executable_name(std::string_view product_id);

// `build-` followed by one or more ASCII letters or digits; nothing else names a build folder.
bool is_build_directory_name(std::string_view name);

// <home>/Library/Application Support/Quenlari/Programs, home from HOME (when set and not
// empty) or else the user database. Nothing is created.
Outcome<std::filesystem::path> programs_base();

// The program folder of one product (not created). Unknown ids are refused.
Outcome<std::filesystem::path> program_directory(std::string_view product_id);

}  // namespace quenlari
