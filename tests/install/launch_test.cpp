// Opening the recorded build, falling back to the previous one, and the lock around it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/build_fixture.hpp"
#include "install/launch.hpp"
#include "install/program_lock.hpp"
#include "support/fake_tool.hpp"
#include "support/temp_home.hpp"
#include "support/unprivileged.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using testing::ProgramFolder;
using testing::read_file;
using testing::write_file;

constexpr std::string_view reinstall = "Установите программу заново.";
constexpr std::string_view launch_failed = "Не удалось запустить программу.";
constexpr std::string_view fell_back = "Не удалось запустить обновление. Открыта предыдущая версия.";

const Build a{"build-AAAAAA", "2.0.0"};
const Build b{"build-BBBBBB", "1.0.0"};

// A stand-in for `open` that records each call and refuses a bundle holding a file named
// `refuse-open`.
class FakeOpen {
 public:
  PlatformTools tools() const {
    PlatformTools result = default_platform_tools();
    result.open = tool_.path();
    return result;
  }
  testing::FakeTool& tool() { return tool_; }
  const fs::path& folder() const { return dir_.path(); }
  // The bundle given to each call, oldest first.
  std::vector<std::string> opened() const {
    std::vector<std::string> bundles;
    for (const auto& call : tool_.calls()) bundles.push_back(call.size() == 1 ? call[0] : "?");
    return bundles;
  }

 private:
  testing::TempDir dir_;
  testing::FakeTool tool_{dir_.path(), "open", 0, "[ -e \"$1/refuse-open\" ] && exit 1"};
};

void refuse_to_open(const fs::path& bundle) { write_file(bundle / "refuse-open", ""); }

TEST(Launch, OpensTheCurrentBuild) {
  ProgramFolder program;
  FakeOpen open;
  const fs::path bundle = program.add_build(a.directory);
  program.add_build(b.directory);
  program.record({a, b});
  ASSERT_TRUE(launch_program(program.product(), open.tools()));
  EXPECT_EQ(open.opened(), std::vector<std::string>{bundle.string()});
  EXPECT_EQ(read_selection(program.path()), (Selection{a, b}));
}

TEST(Launch, FallsBackToThePreviousBuildOrReportsWhy) {
  enum Current { current_opens, current_missing, current_refuses };
  enum Previous { no_previous, previous_opens, previous_missing, previous_refuses };
  struct Case {
    Current current;
    Previous previous;
    std::optional<std::string_view> message;  // nullopt: success
    bool swapped;
  };
  const Case cases[] = {
      {current_missing, previous_opens, fell_back, true},
      {current_refuses, previous_opens, fell_back, true},
      {current_missing, no_previous, reinstall, false},
      {current_refuses, no_previous, launch_failed, false},
      {current_refuses, previous_missing, reinstall, false},  // the message of the previous build
      {current_missing, previous_refuses, launch_failed, false},
      {current_opens, previous_refuses, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::string label = "case " + std::to_string(&c - cases);
    ProgramFolder program;
    FakeOpen open;
    if (c.current != current_missing) {
      const fs::path bundle = program.add_build(a.directory);
      if (c.current == current_refuses) refuse_to_open(bundle);
    }
    if (c.previous == previous_opens || c.previous == previous_refuses) {
      const fs::path bundle = program.add_build(b.directory);
      if (c.previous == previous_refuses) refuse_to_open(bundle);
    }
    const Selection before{a, c.previous == no_previous ? std::nullopt : std::optional<Build>(b)};
    program.record(before);

    auto launched = launch_program(program.product(), open.tools());
    if (c.message) {
      ASSERT_FALSE(launched) << label;
      EXPECT_EQ(launched.error(), *c.message) << label;
    } else {
      EXPECT_TRUE(launched) << label;
    }
    const Selection after = c.swapped ? Selection{b, a} : before;
    EXPECT_EQ(read_selection(program.path()), after) << label;
  }
}

TEST(Launch, AfterASwapOpensTheWorkingBuildDirectly) {
  ProgramFolder program;
  FakeOpen open;
  refuse_to_open(program.add_build(a.directory));
  const fs::path working = program.add_build(b.directory);
  program.record({a, b});

  auto first = launch_program(program.product(), open.tools());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), fell_back);
  EXPECT_TRUE(program.has(a.directory)) << "the failed build stays until the next install";

  EXPECT_TRUE(launch_program(program.product(), open.tools()));
  ASSERT_EQ(open.opened().size(), 3u);
  EXPECT_EQ(open.opened().back(), working.string());
  EXPECT_EQ(read_selection(program.path()), (Selection{b, a}));
}

TEST(Launch, FallbackThatCannotBeRecordedReportsTheWriteFailure) {
  ProgramFolder program;
  testing::TempDir dir;
  PlatformTools tools = default_platform_tools();
  tools.open = dir.path() / "open";
  // This stand-in writes nothing (unlike FakeTool), so the size limit below touches only the record.
  write_file(tools.open, "#!/bin/sh\n[ -e \"$1/refuse-open\" ] && exit 1\nexit 0\n");
  fs::permissions(tools.open, fs::perms::owner_all);
  refuse_to_open(program.add_build(a.directory));
  program.add_build(b.directory);
  program.record({a, b});
  const std::string before = read_file(program.path() / "active.json");
  {
    testing::FileSizeLimit limit(8);
    auto launched = launch_program(program.product(), tools);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), "Не удалось записать программу. Проверьте права доступа и свободное место.");
  }
  EXPECT_EQ(read_file(program.path() / "active.json"), before);
}

TEST(Launch, RefusesWithoutRecordUnknownProgramOrMissingTool) {
  ProgramFolder program;
  FakeOpen open;
  auto no_record = launch_program(program.product(), open.tools());
  ASSERT_FALSE(no_record);
  EXPECT_EQ(no_record.error(), reinstall);

  auto unknown = launch_program("all", open.tools());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Сборка не прошла проверку. Обновите список программ.");

  program.add_build(a.directory);
  program.record({a, std::nullopt});
  PlatformTools missing = open.tools();
  missing.open = program.path() / "no-such-tool";
  auto no_tool = launch_program(program.product(), missing);
  ASSERT_FALSE(no_tool);
  EXPECT_EQ(no_tool.error(), launch_failed);
  EXPECT_TRUE(open.opened().empty());
}

// A program folder that is not there: a first install ended before making it, or the customer
// removed it.
TEST(Launch, WithoutAProgramFolderAsksForAReinstall) {
  ProgramFolder program;
  FakeOpen open;
  fs::remove_all(program.path());
  auto launched = launch_program(program.product(), open.tools());
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), reinstall);
  EXPECT_FALSE(fs::exists(program.path())) << "a launch makes nothing";
  EXPECT_TRUE(open.opened().empty());
}

// A home the customer can read but not write (a read-only file system, a home shared read-only):
// the recorded build opens under a shared lock, or none where there is no lock file. Permission
// bits stand in for it; as root the case runs as the user nobody.
TEST(Launch, OpensFromAHomeThatCannotBeWritten) {
  ProgramFolder program;
  const fs::path tools = program.home() / "tools";  // inside the home: nobody must run it
  fs::create_directories(tools);
  testing::FakeTool open(tools, "open");
  PlatformTools platform = default_platform_tools();
  platform.open = open.path();
  const fs::path bundle = program.add_build(a.directory);
  program.add_build("build-Left01");  // a killed install's: only an exclusive holder removes it
  const fs::path lock_file = program.path() / "install.lock";
  const std::string write_failed = "Не удалось записать программу. Проверьте права доступа и свободное место.";

  enum class Lock { there, absent, held_by_an_install };
  struct Case {
    const char* name;
    Lock lock;
    bool recorded;
    std::optional<std::string> message;  // nullopt: the build opened
  };
  const Case cases[] = {
      {"lock file there", Lock::there, true, std::nullopt},
      {"no lock file", Lock::absent, true, std::nullopt},
      {"an install holds the lock", Lock::held_by_an_install, true, "Установка этой программы уже выполняется."},
      {"nothing recorded", Lock::there, false, write_failed},
  };
  testing::run_unprivileged(program.home(), [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(::chmod(program.path().c_str(), 0755), 0);
      fs::remove(lock_file);
      fs::remove(program.path() / "active.json");
      if (c.recorded) program.record({a, std::nullopt});
      std::optional<ProgramLock> install;
      if (c.lock != Lock::absent) {
        ASSERT_TRUE(lock_program(program.path()));  // makes the file
        if (c.lock == Lock::held_by_an_install) install.emplace(lock_program(program.path()).value());
        ASSERT_EQ(::chmod(lock_file.c_str(), 0444), 0);
      }
      ASSERT_EQ(::chmod(program.path().c_str(), 0555), 0);
      const std::size_t calls = open.calls().size();

      auto launched = launch_program(program.product(), platform);
      if (c.message) {
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error(), *c.message);
        EXPECT_EQ(open.calls().size(), calls);
      } else {
        EXPECT_TRUE(launched) << (launched ? "" : launched.error());
        ASSERT_EQ(open.calls().size(), calls + 1);
        EXPECT_EQ(open.calls().back(), std::vector<std::string>{bundle.string()});
      }
      EXPECT_EQ(fs::exists(lock_file), c.lock != Lock::absent) << "a launch makes no lock file";
      EXPECT_TRUE(program.has("build-Left01"));
    }
    ASSERT_EQ(::chmod(program.path().c_str(), 0755), 0);  // the temporary home can be removed
  });
}

// Under the lock a launch, like an install, removes the build folders no record names.
TEST(Launch, RemovesBuildsThatAKilledInstallLeft) {
  ProgramFolder program;
  FakeOpen open;
  program.add_build(a.directory);
  program.add_build(b.directory);
  program.add_build("build-Left01");
  program.record({a, b});
  ASSERT_TRUE(launch_program(program.product(), open.tools()));
  EXPECT_FALSE(program.has("build-Left01"));
  EXPECT_TRUE(program.has(a.directory));
  EXPECT_TRUE(program.has(b.directory));
}

TEST(Launch, RefusedAtOnceWhileTheProgramIsLocked) {
  ProgramFolder program;
  FakeOpen open;
  program.add_build(a.directory);
  program.record({a, std::nullopt});
  auto install = lock_program(program.path());
  ASSERT_TRUE(install);
  auto launched = launch_program(program.product(), open.tools());
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error(), "Установка этой программы уже выполняется.");
  EXPECT_TRUE(open.opened().empty());
}

// The started program outlives the launch; it must not hold `install.lock` open, or every
// later install and launch of it would be refused while it runs.
TEST(Launch, StartedProgramDoesNotInheritTheLock) {
  ProgramFolder program;
  FakeOpen open;
  const fs::path pid_file = open.folder() / "program.pid";
  open.tool().set(0, "sleep 30 </dev/null >/dev/null 2>&1 &\necho $! > '" + pid_file.string() + "'");
  program.add_build(a.directory);
  program.record({a, std::nullopt});

  ASSERT_TRUE(launch_program(program.product(), open.tools()));
  const pid_t started = static_cast<pid_t>(std::stol(read_file(pid_file)));
  ASSERT_EQ(::kill(started, 0), 0) << "the started program still runs";

#if defined(__linux__)
  // Its open descriptors, where the system lists them (macOS has no /proc): none is the lock file.
  const fs::path lock_file = fs::canonical(program.path() / "install.lock");
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(started) + "/fd")) {
    std::error_code ec;
    EXPECT_NE(fs::read_symlink(fd.path(), ec), lock_file) << fd.path();
  }
#endif
  EXPECT_TRUE(lock_program(program.path())) << "the lock is free while the program runs";
  ::kill(started, SIGKILL);
}

}  // namespace
}  // namespace quenlari
