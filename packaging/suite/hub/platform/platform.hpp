#pragma once
// The few calls that differ between macOS and other systems, and where the hub keeps its files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quenlari::platform {

// Flush a file's or folder's data to stable storage: F_FULLFSYNC on macOS (fsync where the file
// system refuses it), fsync elsewhere; interruptions are retried.
bool full_sync(int fd);

// Writes all of `bytes`, resuming after interruptions and short writes; false on any error
// (a write that makes no progress counts as one).
bool write_all(int fd, std::string_view bytes);

// Name the calling thread (shown by debuggers and process lists).
void set_thread_name(std::string_view name);

// Gives up the bytes [from, to) of a scratch file open for writing at `fd` that nothing will read
// again: on Linux the whole pages among them are punched out (the size stays), so their cached
// pages are freed at once, dirty or not, without being written to storage; elsewhere nothing.
// Best effort.
void release_range(int fd, std::uint64_t from, std::uint64_t to);

// The home folder for the session store: HOME only, and only when it is absolute.
std::optional<std::filesystem::path> home_from_env();

// The home folder for program installation: HOME when set and not empty, else the user database.
std::optional<std::filesystem::path> home_from_env_or_user_db();

// `<home>/Library/Application Support/Quenlari`: the hub's own folder, holding the session
// and the installed programs.
std::filesystem::path profile_folder_in(const std::filesystem::path& home);

}  // namespace quenlari::platform
