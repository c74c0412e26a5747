#pragma once
// The exclusive lock that serialises session saves and deletes, also across running copies
// of the hub: flock on `.account-v2.lock` in the profile folder.
#include <expected>
#include <filesystem>
#include <string>

#include "platform/unique_fd.hpp"

namespace quenlari {

inline constexpr const char* writer_lock_name = ".account-v2.lock";

class WriterLock {
 public:
  // Makes sure the profile folder is a real folder (creating it with 0700 if missing), opens
  // or creates the lock file without truncating it (a regular file only, never through a
  // link: platform::open_lock_file), and waits as long as another holder keeps the lock.
  // Released when the object ends.
  static std::expected<WriterLock, std::string> take(const std::filesystem::path& profile_folder);

 private:
  explicit WriterLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it releases the lock
};

}  // namespace quenlari
