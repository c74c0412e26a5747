#pragma once
// Putting what the hub wrote on stable storage before a record names it: a record (active.json,
// session.json) may name only files and folders that a power cut can no longer take away.
#include <filesystem>

namespace quenlari::platform {

// Starts writing the file's data to storage without waiting for it (Linux: sync_file_range),
// so that the sync before the record finds less to do. Elsewhere nothing. Best effort.
void start_writeback(int fd);

// Syncs the folder itself with a full sync: its entries (names created, renamed or removed in it)
// reach stable storage, on macOS past the drive's cache too, so a rename it follows cannot come
// undone after what comes next (pruning). A link is not followed. False when the folder cannot be
// opened or synced.
bool sync_folder(const std::filesystem::path& folder);

// Everything under `root`, and `root` itself, on stable storage: on Linux one syncfs of the file
// system that holds it; elsewhere sync_each_in_tree. False on any failure.
bool sync_tree(const std::filesystem::path& root);

// Syncs every regular file and every folder under `root` (links are not followed; their names
// are kept by their folder's sync), then `root` itself with a full sync, which on macOS also
// flushes the drive's own cache for all that came before: one cache flush for the tree, not one
// per file. False at the first failure.
bool sync_each_in_tree(const std::filesystem::path& root);

}  // namespace quenlari::platform
