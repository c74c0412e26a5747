#include "session_store/session_store.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/platform.hpp"
#include "session_store/private_folder.hpp"
#include "session_store/session_file.hpp"
#include "session_store/writer_lock.hpp"

namespace quenlari {
namespace {

constexpr const char* no_location = "No session location";
constexpr const char* missing_parent = "Missing profile parent";

// The profile folder: the session folder's parent, when the path has one.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& folder) {
  std::filesystem::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return std::nullopt;
  return parent;
}

std::filesystem::path earlier_folder_in(const std::filesystem::path& profile) {
  return profile / "hub" / "account-v2";
}

// The session folder under HOME as it is now, and the writers' lock on its profile folder,
// held by the caller for its whole save or delete.
struct LockedFolder {
  std::filesystem::path folder;
  WriterLock lock;
};

std::expected<LockedFolder, std::string> locked_session_folder() {
  auto folder = session_folder();
  if (!folder) return std::unexpected(no_location);
  auto profile = parent_of(*folder);
  if (!profile) return std::unexpected(missing_parent);
  auto lock = WriterLock::take(*profile);
  if (!lock) return std::unexpected(lock.error());
  return LockedFolder{*std::move(folder), *std::move(lock)};
}

}  // namespace

std::optional<std::filesystem::path> profile_folder() {
  auto home = platform::home_from_env();
  if (!home) return std::nullopt;
  return platform::profile_folder_in(*home);
}

std::optional<std::filesystem::path> session_folder() {
  auto profile = profile_folder();
  if (!profile) return std::nullopt;
  return *profile / "account-v2";
}

std::optional<Saved> load_session() {
  auto folder = session_folder();
  if (!folder) return std::nullopt;
  struct stat st{};
  if (::lstat(folder->c_str(), &st) == 0) return read_session_folder(*folder);
  if (errno != ENOENT) return std::nullopt;
  // Only while the current folder is absent; once a save has created it, it wins.
  return read_session_folder(earlier_folder_in(folder->parent_path()));
}

std::optional<Saved> load_current_session() {
  auto folder = session_folder();
  if (!folder) return std::nullopt;
  return read_session_folder(*folder);
}

std::expected<void, std::string> save_session(const Saved& saved) {
  auto locked = locked_session_folder();
  if (!locked) return std::unexpected(locked.error());
  remove_stale_temporary_files(locked->folder);
  return write_session_folder(locked->folder, saved);
}

std::expected<void, std::string> delete_session(std::string_view token) {
  auto locked = locked_session_folder();
  if (!locked) return std::unexpected(locked.error());

  if (auto made = make_private_folder(locked->folder); !made) return std::unexpected(made.error());
  // A save cut short may have left a copy of a live token; signing out leaves none behind.
  remove_stale_temporary_files(locked->folder);
  auto stored = read_session_folder(locked->folder);
  // An unreadable or invalid file stays; a newer session saved by another sign-in stays too.
  if (!stored || stored->token != token) return {};
  return remove_session_file(locked->folder);
}

}  // namespace quenlari
