#pragma once
// Reading, atomically replacing and removing session.json inside one session folder.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "api/records.hpp"

namespace quenlari {

inline constexpr std::size_t max_session_file_size = 8192;

// The record in `folder`/session.json, or nullopt when the folder is not a real folder, the
// file is not a private regular file of at most 8192 bytes, or it does not decode.
std::optional<Saved> read_session_folder(const std::filesystem::path& folder);

// Creates `folder` if needed (0700), requires it to be a real folder closed to group and
// others, and replaces session.json through a synced temporary file and a rename, then syncs the
// folder so that the rename is kept. On failure before the rename the previous session.json is
// untouched and no temporary file is left behind.
std::expected<void, std::string> write_session_folder(const std::filesystem::path& folder, const Saved& saved);

// Removes the temporary files (`.session.json.XXXXXX`) that a write cut short by the end of the
// process left in `folder`; they may hold a live token. Only for a holder of the writers' lock.
void remove_stale_temporary_files(const std::filesystem::path& folder);

// Removes session.json from `folder`; a file that is already gone counts as removed.
std::expected<void, std::string> remove_session_file(const std::filesystem::path& folder);

}  // namespace quenlari
