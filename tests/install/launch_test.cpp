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
