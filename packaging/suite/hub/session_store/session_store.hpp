#pragma once
// The signed-in session kept across restarts: session.json in a private folder under the
// user's Application Support folder. Loads take no lock (writers replace the file by rename);
// saves and deletes hold the writers' lock for their whole length.
//
// Failures carry an internal English reason for diagnosis only; callers show their own texts.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/records.hpp"

namespace quenlari {

// The profile folder and the session folder (`account-v2` in it) under HOME; nullopt when
// HOME is unset, empty or not absolute.
std::optional<std::filesystem::path> profile_folder();
std::optional<std::filesystem::path> session_folder();

// The stored session: the current folder, or the earlier layout's when the current folder
// does not exist. nullopt when there is none or it cannot be read safely.
std::optional<Saved> load_session();
// The stored session from the current folder only.
std::optional<Saved> load_current_session();

// Stores `saved` in the current folder, replacing any earlier record atomically. Under the
// lock it first removes the temporary files of a save that the end of a process cut short.
std::expected<void, std::string> save_session(const Saved& saved);

// Removes the current record when it holds `token`; succeeds without change when there is no
// readable record or it holds another token. Creates the session folder when it is missing.
// Under the lock it first removes the temporary files of a save cut short, as a save does.
std::expected<void, std::string> delete_session(std::string_view token);

}  // namespace quenlari
