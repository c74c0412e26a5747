#pragma once
// The activation record of one program (`active.json`: which build to open and which to fall
// back to), the checks that make a build folder usable, and the activation of a new build.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/service_text.hpp"

namespace quenlari {

// One recorded build: the name of its folder inside the program folder, and its version as the
// service gave it.
struct Build {
  std::string directory;
  std::string version;
  bool operator==(const Build&) const = default;
};

struct Selection {
  Build current;
  std::optional<Build> previous;
  bool operator==(const Selection&) const = default;
};

// Compact JSON, keys in the order current, previous / directory, version; previous as null
// when there is none.
std::string encode_selection(const Selection& selection);

// Any JSON object with `current` (and optionally `previous`, null meaning none); unknown keys
// are skipped. Anything else, or a missing or mistyped field, gives nullopt.
std::optional<Selection> decode_selection(std::string_view bytes);

// The recorded build's folder when its name is a valid build name and it is a real folder
// (symbolic links are not followed); otherwise nullopt.
std::optional<std::filesystem::path> build_directory_path(const std::filesystem::path& program_folder,
                                                          const Build& build);

// The one `.app` entry of the build folder when it is a usable bundle of the product: a real
// folder, with `Contents` and `Contents/MacOS` real folders, `Contents/MacOS/<executable>` a
// regular file (no link anywhere on that path) and `Contents/Info.plist` a file (a link to a
// file will do). Two `.app` entries give nullopt.
std::optional<std::filesystem::path> find_app_bundle(const std::filesystem::path& build_folder,
                                                     std::string_view product_id);

// The record in the program folder; an absent, unreadable or invalid file gives nullopt.
std::optional<Selection> read_selection(const std::filesystem::path& program_folder);

// Replaces the record atomically: a fresh private temporary file in the program folder, full
// sync, rename, then the program folder synced so that the rename itself is kept. On failure the
// old record is untouched and the temporary file is gone.
Outcome<void> write_selection(const std::filesystem::path& program_folder, const Selection& selection);

struct UsableBuild {
  Build build;
  std::filesystem::path bundle;
};

// The first of the record's current and previous builds whose folder and bundle pass the checks.
std::optional<UsableBuild> usable_build(const std::filesystem::path& program_folder, std::string_view product_id);

// The version of usable_build in the product's program folder; nullopt when not installed.
std::optional<std::string> installed_version(std::string_view product_id);

// Records the new, already verified build folder as current, keeps the first usable older build
// as previous and deletes the other recorded builds. The new build (every file and folder in it)
// and the program folder are put on stable storage first. The caller holds the program lock and
// removes the new folder when this fails.
Outcome<void> activate_build(const std::filesystem::path& program_folder, std::string_view product_id,
                             std::string_view new_directory, std::string_view version);

}  // namespace quenlari
