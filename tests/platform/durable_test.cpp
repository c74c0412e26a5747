// Putting a tree on stable storage. That the syncs reach the disk is read from a real install's
// system calls (tests/install/download/durable_install.sh); here, that the file-by-file walk
// (the way on systems without syncfs) gets through every kind of entry a build can hold, and
// follows no link.
#include "platform/durable.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(SyncTree, WalksEveryKindOfEntryAndFollowsNoLink) {
  TempDir dir;
  const fs::path root = dir.path() / "build";
  fs::create_directories(root / "App.app" / "Contents" / "MacOS");
  write_file(root / "App.app" / "Contents" / "MacOS" / "app", "#!/bin/sh\n");
  write_file(root / "App.app" / "Contents" / "read-only", "r");
  fs::permissions(root / "App.app" / "Contents" / "read-only", fs::perms::owner_read);
  fs::create_directory_symlink("/nonexistent", root / "dangling");
  fs::create_symlink("App.app", root / "link");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);  // a FIFO would hang an open for reading
  fs::permissions(root / "App.app", fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_TRUE(platform::sync_each_in_tree(root));
  EXPECT_TRUE(platform::sync_tree(root));
  EXPECT_TRUE(platform::sync_folder(root));

  fs::create_directory_symlink(root, dir.path() / "to-build");
  for (const fs::path& refused : {dir.path() / "missing", dir.path() / "to-build"}) {
    EXPECT_FALSE(platform::sync_each_in_tree(refused)) << refused;
    EXPECT_FALSE(platform::sync_tree(refused)) << refused;
    EXPECT_FALSE(platform::sync_folder(refused)) << refused;
  }
  fs::permissions(root / "App.app", fs::perms::owner_all);
}

}  // namespace
}  // namespace quenlari
