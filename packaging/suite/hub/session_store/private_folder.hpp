#pragma once
// Folders that only their owner may enter, created on demand.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quenlari {

// "<what>: <the operating system's reason for err>".
std::string os_error(std::string_view what, int err);

// Creates `folder` and every missing parent, each new one with permission 0700 before umask
// (existing folders are left as they are), then requires `folder` itself to be a real folder,
// not a symbolic link. Fails with "Expected a private session directory" otherwise. Gives the
// folder's mode, for callers that also require it closed to others.
std::expected<mode_t, std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace quenlari
