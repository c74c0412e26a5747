// The activation record, the bundle checks and the activation of a new build with pruning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "install/activation.hpp"
#include "install/build_fixture.hpp"
#include "support/temp_home.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using testing::ProgramFolder;
using testing::read_file;
using testing::write_file;

constexpr std::string_view write_failed = "Не удалось записать программу. Проверьте права доступа и свободное место.";

const Build a{"build-AAAAAA", "1.0.0"};
const Build b{"build-BBBBBB", "1.1.0"};
const Build c{"build-CCCCCC", "2.0.0-rc.1"};

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process whose permission checks are those of an ordinary user, also
// when the tests run as root (the capabilities that override them are dropped).
bool heeding_permissions(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
#if defined(__linux__)
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(2);
    data[0].effective = data[1].effective = 0;
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(2);
#endif
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- the record ----

TEST(SelectionRecord, WritesCompactJsonInFieldOrder) {
  EXPECT_EQ(encode_selection({{"build-k3T9aQ", "2.4.1"}, std::nullopt}),
            R"({"current":{"directory":"build-k3T9aQ","version":"2.4.1"},"previous":null})");
  EXPECT_EQ(encode_selection({a, b}), R"({"current":{"directory":"build-AAAAAA","version":"1.0.0"},)"
                                      R"("previous":{"directory":"build-BBBBBB","version":"1.1.0"}})");
  EXPECT_EQ(encode_selection({{"build-x", "1.0.0+\"q\"\n"}, std::nullopt}),
            R"({"current":{"directory":"build-x","version":"1.0.0+\"q\"\n"},"previous":null})");
}

TEST(SelectionRecord, ReadsLeniently) {
  struct Case {
    std::string_view json;
    std::optional<Selection> expected;
  };
  const Case cases[] = {
      {R"({"current":{"directory":"build-AAAAAA","version":"1.0.0"},"previous":null})", Selection{a, {}}},
      {R"({"current":{"directory":"build-AAAAAA","version":"1.0.0"}})", Selection{a, {}}},
      {R"({"previous":{"version":"1.1.0","directory":"build-BBBBBB","x":1},"extra":[1,2],)"
       R"( "current":{"version":"1.0.0","directory":"build-AAAAAA"}})",
       Selection{a, b}},
      // Names are checked where they are used, not here.
      {R"({"current":{"directory":"build-../x","version":"v"}})", Selection{{"build-../x", "v"}, {}}},
      {R"({"previous":null})", std::nullopt},
      {R"({"current":null})", std::nullopt},
      {R"({"current":{"directory":"build-AAAAAA"}})", std::nullopt},
      {R"({"current":{"directory":"build-AAAAAA","version":1}})", std::nullopt},
      {R"({"current":{"directory":["build-AAAAAA"],"version":"1.0.0"}})", std::nullopt},
      {R"({"current":{"directory":"build-AAAAAA","version":"1.0.0"},"previous":"build-B"})", std::nullopt},
      {R"({"current":{"directory":"build-AAAAAA","version":"1.0.0"},"previous":{}})", std::nullopt},
      {R"([{"current":{"directory":"build-AAAAAA","version":"1.0.0"}}])", std::nullopt},
      {R"({"current":{"directory":"build-AAAAAA","version":"1.0.0"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& row : cases) EXPECT_EQ(decode_selection(row.json), row.expected) << row.json;
}

TEST(SelectionRecord, AbsentOrUnreadableFileIsNoRecord) {
  ProgramFolder program;
  EXPECT_EQ(read_selection(program.path()), std::nullopt);
  write_file(program.path() / "active.json", "{\"current\":");
  EXPECT_EQ(read_selection(program.path()), std::nullopt);
  fs::remove(program.path() / "active.json");
  fs::create_directory(program.path() / "active.json");
  EXPECT_EQ(read_selection(program.path()), std::nullopt);
  ASSERT_EQ(::mkfifo((program.path() / "fifo").c_str(), 0600), 0);
  fs::remove(program.path() / "active.json");
  fs::create_symlink("fifo", program.path() / "active.json");
  EXPECT_EQ(read_selection(program.path()), std::nullopt) << "a FIFO must not hang the reader";
}

TEST(SelectionRecord, WriteReplacesThePrivateRecordAndLeavesNoTemporaryFile) {
  ProgramFolder program;
  write_file(program.path() / "active.json", "old");
  ASSERT_TRUE(write_selection(program.path(), {a, b}));
  EXPECT_EQ(read_selection(program.path()), (Selection{a, b}));
  struct stat st{};
  ASSERT_EQ(::stat((program.path() / "active.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(program.path()), std::vector<std::string>{"active.json"});
}

TEST(SelectionRecord, FailedWriteKeepsTheOldRecordAndRemovesItsTemporaryFile) {
  ProgramFolder program;
  program.record({a, std::nullopt});
  const std::string before = read_file(program.path() / "active.json");
  {
    testing::FileSizeLimit limit(8);
    auto written = write_selection(program.path(), {b, a});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), write_failed);
  }
  EXPECT_EQ(read_file(program.path() / "active.json"), before);
  EXPECT_EQ(entries(program.path()), std::vector<std::string>{"active.json"});

  fs::remove(program.path() / "active.json");
  fs::create_directories(program.path() / "active.json" / "blocker");  // rename cannot replace it
  auto blocked = write_selection(program.path(), {a, std::nullopt});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), write_failed);
  EXPECT_EQ(entries(program.path()), std::vector<std::string>{"active.json"});

  auto missing = write_selection(program.path() / "missing", {a, std::nullopt});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), write_failed);
}

// ---- build folders and bundles ----

TEST(BuildFolder, AcceptsOnlyValidNamesOfRealFolders) {
  ProgramFolder program;
  for (const char* name : {"build-AAAAAA", "build-1.2", "build-a_b", "build-"})
    fs::create_directory(program.path() / name);
  fs::create_directory_symlink(program.path() / "build-AAAAAA", program.path() / "build-LINK");
  write_file(program.path() / "build-FILE", "");

  EXPECT_EQ(build_directory_path(program.path(), {"build-AAAAAA", "1"}), program.path() / "build-AAAAAA");
  for (const char* name :
       {"build-1.2", "build-a_b", "build-", "build-LINK", "build-FILE", "build-GONE", "build-../program"})
    EXPECT_EQ(build_directory_path(program.path(), {name, "1"}), std::nullopt) << name;
}

TEST(AppBundle, ChecksTheOneBundleOfTheBuild) {
  enum class Expect { usable, unusable };
  struct Case {
    const char* what;
    std::function<void(const fs::path& build)> arrange;
    Expect expect;
  };
  const auto exe = [](const fs::path& build) { return build / "Program.app/Contents/MacOS/quenlari-video"; };
  const Case cases[] = {
      {"plain bundle", [](const fs::path&) {}, Expect::usable},
      {"other entries beside it",
       [](const fs::path& build) {
         write_file(build / "README", "");
         write_file(build / "app", "");
         write_file(build / "Program.APP", "");
         fs::create_directory(build / "Thing.app.bak");
       },
       Expect::usable},
      {"Info.plist a link to a file",
       [](const fs::path& build) {
         write_file(build / "real.plist", "<plist/>");
         fs::remove(build / "Program.app/Contents/Info.plist");
         fs::create_symlink(build / "real.plist", build / "Program.app/Contents/Info.plist");
       },
       Expect::usable},
      {"second bundle", [](const fs::path& build) { testing::make_bundle(build, "video", "Other.app"); },
       Expect::unusable},
      {"second .app entry that is a file", [](const fs::path& build) { write_file(build / "x.app", ""); },
       Expect::unusable},
      {"no bundle", [](const fs::path& build) { fs::remove_all(build / "Program.app"); }, Expect::unusable},
      {"bundle a link to a bundle",
       [](const fs::path& build) {
         fs::rename(build / "Program.app", build / "Real");
         fs::create_directory_symlink(build / "Real", build / "Program.app");
       },
       Expect::unusable},
      {"executable a link to a file",
       [exe](const fs::path& build) {
         fs::rename(exe(build), build / "real-exe");
         fs::create_symlink(build / "real-exe", exe(build));
       },
       Expect::unusable},
      {"Contents a link to a whole Contents",
       [](const fs::path& build) {
         fs::rename(build / "Program.app/Contents", build / "RealContents");
         fs::create_directory_symlink(build / "RealContents", build / "Program.app/Contents");
       },
       Expect::unusable},
      {"MacOS a link to a folder holding the executable",
       [](const fs::path& build) {
         fs::rename(build / "Program.app/Contents/MacOS", build / "RealMacOS");
         fs::create_directory_symlink(build / "RealMacOS", build / "Program.app/Contents/MacOS");
       },
       Expect::unusable},
      {"executable missing", [exe](const fs::path& build) { fs::remove(exe(build)); }, Expect::unusable},
      {"executable a folder",
       [exe](const fs::path& build) {
         fs::remove(exe(build));
         fs::create_directory(exe(build));
       },
       Expect::unusable},
      {"executable of another product",
       [exe](const fs::path& build) { fs::rename(exe(build), build / "Program.app/Contents/MacOS/Quenlari"); },
       Expect::unusable},
      {"Info.plist missing", [](const fs::path& build) { fs::remove(build / "Program.app/Contents/Info.plist"); },
       Expect::unusable},
      {"Info.plist a folder",
       [](const fs::path& build) {
         fs::remove(build / "Program.app/Contents/Info.plist");
         fs::create_directory(build / "Program.app/Contents/Info.plist");
       },
       Expect::unusable},
      {"Info.plist a dangling link",
       [](const fs::path& build) {
         fs::remove(build / "Program.app/Contents/Info.plist");
         fs::create_symlink(build / "nowhere", build / "Program.app/Contents/Info.plist");
       },
       Expect::unusable},
  };
  for (const Case& row : cases) {
    testing::TempDir dir;
    const fs::path build = dir.path() / "build-AAAAAA";
    testing::make_bundle(build, "video");
    row.arrange(build);
    auto bundle = find_app_bundle(build, "video");
    if (row.expect == Expect::usable)
      EXPECT_EQ(bundle, build / "Program.app") << row.what;
    else
      EXPECT_EQ(bundle, std::nullopt) << row.what;
  }
}

TEST(AppBundle, UsesTheExecutableNameOfTheProduct) {
  testing::TempDir dir;
  testing::make_bundle(dir.path() / "p", "photo", "Quenlari.app");
  EXPECT_TRUE(find_app_bundle(dir.path() / "p", "photo"));
  EXPECT_FALSE(find_app_bundle(dir.path() / "p", "vector"));
  EXPECT_FALSE(find_app_bundle(dir.path() / "p", "all"));
  EXPECT_FALSE(find_app_bundle(dir.path() / "missing", "photo"));
}

// ---- installed version ----

TEST(InstalledVersion, IsTheVersionOfTheFirstUsableRecordedBuild) {
  ProgramFolder program;
  EXPECT_EQ(installed_version(program.product()), std::nullopt) << "no record";
  program.add_build(b.directory);
  program.record({a, b});  // current's folder was deleted
  EXPECT_EQ(installed_version(program.product()), "1.1.0");
  program.add_build(a.directory);
  EXPECT_EQ(installed_version(program.product()), "1.0.0");
  fs::remove_all(program.path() / a.directory);
  fs::remove_all(program.path() / b.directory);
  EXPECT_EQ(installed_version(program.product()), std::nullopt) << "both entries broken";
  EXPECT_EQ(installed_version("unknown"), std::nullopt);
}

// ---- activation ----

TEST(Activation, SuccessiveInstallsKeepTheNewestAndOneOlderBuild) {
  ProgramFolder program;
  program.add_build(a.directory);
  ASSERT_TRUE(activate_build(program.path(), program.product(), a.directory, a.version));
  EXPECT_EQ(read_selection(program.path()), (Selection{a, std::nullopt}));

  program.add_build(b.directory);
  ASSERT_TRUE(activate_build(program.path(), program.product(), b.directory, b.version));
  EXPECT_EQ(read_selection(program.path()), (Selection{b, a}));

  program.add_build(c.directory);
  ASSERT_TRUE(activate_build(program.path(), program.product(), c.directory, c.version));
  EXPECT_EQ(read_selection(program.path()), (Selection{c, b}));
  EXPECT_FALSE(program.has(a.directory));
  EXPECT_TRUE(program.has(b.directory));
  EXPECT_TRUE(program.has(c.directory));
}

// A bundle may carry folders without write permission for the owner; a pruned build still
// goes entirely.
TEST(Activation, PrunesBuildsHoldingReadOnlyFolders) {
  ProgramFolder program;
  program.add_build(a.directory);
  program.add_build(b.directory);
  program.record({b, a});
  const fs::path locked = program.path() / a.directory / "Program.app/Contents/Resources";
  fs::create_directories(locked / "inner");
  write_file(locked / "inner/data", "x");
  fs::permissions(locked / "inner", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  program.add_build(c.directory);
  // Root ignores permission bits: the activation runs where they count.
  EXPECT_TRUE(heeding_permissions(
      [&] { return activate_build(program.path(), program.product(), c.directory, c.version).has_value(); }));
  EXPECT_EQ(read_selection(program.path()), (Selection{c, b}));
  EXPECT_FALSE(fs::exists(program.path() / a.directory));
}

TEST(Activation, KeepsTheIntactPreviousWhenCurrentIsDamaged) {
  ProgramFolder program;
  program.add_build(b.directory);
  program.record({a, b});             // a's folder is gone
  program.add_build("build-LEFTvr");  // left behind by an interrupted install, never recorded
  program.add_build(c.directory);
  ASSERT_TRUE(activate_build(program.path(), program.product(), c.directory, c.version));
  EXPECT_EQ(read_selection(program.path()), (Selection{c, b}));
  EXPECT_TRUE(program.has(b.directory));
  EXPECT_TRUE(program.has("build-LEFTvr"));
}

TEST(Activation, DeletesUnusableBuildsButNeverInvalidNames) {
  ProgramFolder program;
  fs::create_directories(program.path() / a.directory / "junk");  // no bundle: unusable
  program.add_build("build-1.2");
  fs::create_directories(program.path() / "x");
  program.record({a, Build{"build-../x", "0.1.0"}});
  program.add_build(c.directory);
  ASSERT_TRUE(activate_build(program.path(), program.product(), c.directory, c.version));
  EXPECT_EQ(read_selection(program.path()), (Selection{c, std::nullopt}));
  EXPECT_FALSE(program.has(a.directory));
  EXPECT_TRUE(program.has("x"));

  program.record({Build{"build-1.2", "0.1.0"}, std::nullopt});
  program.add_build(b.directory);
  ASSERT_TRUE(activate_build(program.path(), program.product(), b.directory, b.version));
  EXPECT_EQ(read_selection(program.path()), (Selection{b, std::nullopt}));
  EXPECT_TRUE(program.has("build-1.2"));
}

// A fresh random name can equal one an old record still names for a folder that has gone.
// The new folder must survive, and the entry that now points at it is no older build.
TEST(Activation, NewFolderNamedByAnOldRecordSurvives) {
  const Build reused{"build-REUSED", "0.9.0"};
  for (const Selection& old : {Selection{reused, b}, Selection{b, reused}}) {
    ProgramFolder program;
    program.add_build(b.directory);
    program.record(old);
    program.add_build(reused.directory);  // the new build gets the recorded name
    ASSERT_TRUE(activate_build(program.path(), program.product(), reused.directory, "2.0.0"));
    EXPECT_EQ(read_selection(program.path()), (Selection{{reused.directory, "2.0.0"}, b})) << encode_selection(old);
    EXPECT_TRUE(program.has(reused.directory)) << encode_selection(old);
    EXPECT_TRUE(program.has(b.directory)) << encode_selection(old);
  }
}

TEST(Activation, FailedWriteKeepsTheOldRecordAndBuilds) {
  ProgramFolder program;
  program.add_build(a.directory);
  program.add_build(b.directory);
  program.record({b, a});
  const std::string before = read_file(program.path() / "active.json");
  program.add_build(c.directory);
  {
    testing::FileSizeLimit limit(8);
    auto activated = activate_build(program.path(), program.product(), c.directory, c.version);
    ASSERT_FALSE(activated);
    EXPECT_EQ(activated.error(), write_failed);
  }
  EXPECT_EQ(read_file(program.path() / "active.json"), before);
  EXPECT_TRUE(program.has(a.directory));
  EXPECT_TRUE(program.has(b.directory));
  EXPECT_TRUE(program.has(c.directory)) << "the caller removes the new folder";
}

}  // namespace
}  // namespace quenlari
