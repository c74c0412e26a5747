#pragma once
// File trees walked through open folder handles, never following a link: the common ground
// of signing, checking, packing, unpacking and copying bundles.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "platform/unique_fd.hpp"

namespace quenlari::bundle::tree {

enum class Kind { file, dir, symlink };

struct Entry {
  std::string path;  // relative to the root, components joined with '/'
  Kind kind = Kind::file;
  unsigned mode = 0;       // permission bits (07777); 0 for links
  std::uint64_t size = 0;  // files only
  std::string target;      // links only
  std::string sha256;      // files, when asked for
};

struct ScanOptions {
  bool hash_files = false;
  std::string_view skip;  // a relative path left out together with everything below it
};

// Opens a real folder (not a link to one).
Result<UniqueFd> open_folder(const std::filesystem::path& path);

// Everything below the folder `root_fd`, sorted by path in byte order. Fails on any entry that
// is not a folder, regular file or link.
Result<std::vector<Entry>> scan(int root_fd, const ScanOptions& options = {});

// A folder opened for packing: its handle, its own permission bits and everything below it.
struct ScannedRoot {
  UniqueFd fd;
  unsigned mode = 0;  // permission bits (07777)
  std::vector<Entry> entries;
};

// open_folder, then the folder's mode, then scan.
Result<ScannedRoot> scan_root(const std::filesystem::path& path, const ScanOptions& options = {});

// Opens root/<rel> walking one component at a time without following links.
Result<UniqueFd> open_beneath(int root_fd, std::string_view rel, int flags);

// The names in a folder, without "." and "..".
Result<std::vector<std::string>> list_names(int dir_fd);

// Removes everything inside the folder, opening up read-only folders on the way.
Result<void> remove_contents(int dir_fd);

// Whether following the link, as the system would, can leave the tree described by
// `sorted_entries` (absolute target, ".." above the root, also through other links).
bool link_stays_inside(const std::vector<Entry>& sorted_entries, const Entry& link);

// Reads an open file to its end; more than `limit` bytes is an error.
Result<std::string> read_all(int fd, std::size_t limit);

// Writes all of `bytes`, retrying short writes.
Result<void> write_all(int fd, std::string_view bytes);

// Splits at '/', keeping empty components.
std::vector<std::string_view> split_path(std::string_view path);

// The folder of a path inside `root` (the empty text for the root).
std::string parent_of(std::string_view rel);

}  // namespace quenlari::bundle::tree
