// What killed installs and launches leave in a program folder, removed by the next holder of the
// program lock: unrecorded build folders and stale disk-image mount folders (temporary files are
// covered with the install procedure).
#include "install/leftovers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/build_fixture.hpp"
#include "support/fake_tool.hpp"
#include "support/temp_home.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using testing::ProgramFolder;
using testing::write_file;

const Build current{"build-CURRNT", "2.0.0"};
const Build previous{"build-PREVUS", "1.0.0"};

// An unrecorded build as a killed unpack leaves it: files, and a folder without write permission.
void half_unpacked(const fs::path& folder) {
  testing::make_bundle(folder, "video");
  fs::create_directories(folder / "locked" / "inner");
  write_file(folder / "locked" / "inner" / "file", "x");
  fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
}

TEST(Leftovers, RemovesTheBuildFoldersTheRecordDoesNotName) {
  ProgramFolder program;
  testing::TempDir outside;
  program.add_build(current.directory);
  program.add_build(previous.directory);
  program.record({current, previous});
  half_unpacked(program.path() / "build-Left01");
  fs::create_directory(program.path() / "build-Left02");
  // Not a build folder by its name or its kind: left alone, and nothing followed.
  fs::create_directory(program.path() / "build-1.2");
  fs::create_directory(program.path() / "Build-Left03");
  write_file(program.path() / "build-File01", "a file");
  write_file(outside.path() / "keep", "outside");
  fs::create_directory_symlink(outside.path(), program.path() / "build-Link01");

  reclaim_leftovers(program.path(), default_platform_tools());
  for (const char* gone : {"build-Left01", "build-Left02"}) EXPECT_FALSE(program.has(gone)) << gone;
  for (const char* kept :
       {"build-CURRNT", "build-PREVUS", "build-1.2", "Build-Left03", "build-File01", "build-Link01"})
    EXPECT_TRUE(program.has(kept)) << kept;
  EXPECT_TRUE(usable_build(program.path(), "video").has_value());
  EXPECT_EQ(testing::read_file(outside.path() / "keep"), "outside");
}

TEST(Leftovers, BuildFoldersStayWhileTheRecordIsThereButUnreadable) {
  struct Case {
    const char* what;
    std::optional<std::string> record;
    bool builds_stay;
  };
  const std::vector<Case> cases{{"no record: nothing names them", std::nullopt, false},
                                {"a damaged record", std::string("{\"current\":"), true},
                                {"a record that is a folder", std::string(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder program;
    program.add_build(current.directory);
    fs::create_directory(program.path() / "build-Left01");
    if (c.record && c.record->empty()) fs::create_directory(program.path() / "active.json");
    if (c.record && !c.record->empty()) write_file(program.path() / "active.json", *c.record);
    reclaim_leftovers(program.path(), default_platform_tools());
    EXPECT_EQ(program.has(current.directory), c.builds_stay);
    EXPECT_EQ(program.has("build-Left01"), c.builds_stay);
  }
}

// The fake disk-image tool detaches a folder holding `attached` (emptying it, as a real detach
// leaves the mount point empty) and refuses every other folder.
TEST(Leftovers, DetachesAndRemovesStaleMountFoldersButNeverDeletesWhatIsInThem) {
  ProgramFolder program("photo");
  testing::TempDir tools_dir;
  testing::TempDir outside;
  testing::FakeTool hdiutil(tools_dir.path(), "hdiutil", 1,
                            "[ \"$1\" = detach ] && [ -e \"$3/attached\" ] && rm -rf \"$3\"/* && exit 0");
  PlatformTools tools = default_platform_tools();
  tools.hdiutil = hdiutil.path();

  const fs::path& p = program.path();
  fs::create_directory(p / ".mount-Empty1");  // killed before the image was attached
  fs::create_directories(p / ".mount-Attch1" / "Quenlari.app");
  write_file(p / ".mount-Attch1" / "attached", "");
  fs::create_directories(p / ".mount-Stuck1" / "Quenlari.app");  // the tool cannot detach it
  write_file(outside.path() / "keep", "outside");
  fs::create_directory_symlink(outside.path(), p / ".mount-Link01");
  fs::create_directories(p / ".mount-short" / "data");  // not a name the hub gives
  fs::create_directories(p / "mount-Abcdef" / "data");

  reclaim_leftovers(p, tools);
  EXPECT_FALSE(program.has(".mount-Empty1"));
  EXPECT_FALSE(program.has(".mount-Attch1"));
  EXPECT_TRUE(fs::is_directory(p / ".mount-Stuck1" / "Quenlari.app"));
  EXPECT_TRUE(fs::is_symlink(p / ".mount-Link01"));
  EXPECT_EQ(testing::read_file(outside.path() / "keep"), "outside");
  EXPECT_TRUE(fs::exists(p / ".mount-short" / "data"));
  EXPECT_TRUE(fs::exists(p / "mount-Abcdef" / "data"));
  // Only the two folders with something in them were offered to the tool, by their full path.
  std::vector<std::vector<std::string>> calls = hdiutil.calls();
  std::sort(calls.begin(), calls.end());
  const std::vector<std::vector<std::string>> expected{{"detach", "-quiet", (p / ".mount-Attch1").string()},
                                                       {"detach", "-quiet", (p / ".mount-Stuck1").string()}};
  EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace quenlari
