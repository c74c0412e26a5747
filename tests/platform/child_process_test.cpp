#include "platform/child_process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_tool.hpp"
#include "support/temp_home.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeTool;
using testing::TempDir;

TEST(RunTool, PassesEachArgumentAsItIsWithoutAShell) {
  TempDir dir;
  FakeTool tool(dir.path(), "tool");
  const std::vector<std::string> arguments = {"two words", "'quoted'", "$(touch pwned)", "a;b", "", "*"};
  EXPECT_TRUE(platform::run_tool(tool.path(), arguments));
  EXPECT_EQ(tool.calls(), std::vector<std::vector<std::string>>{arguments});
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(RunTool, SucceedsOnlyOnExitStatusZero) {
  TempDir dir;
  FakeTool tool(dir.path(), "tool", 1);
  EXPECT_FALSE(platform::run_tool(tool.path(), {}));
  tool.set(0, "kill -9 $$");
  EXPECT_FALSE(platform::run_tool(tool.path(), {}));
  tool.set(0);
  EXPECT_TRUE(platform::run_tool(tool.path(), {}));

  EXPECT_FALSE(platform::run_tool(dir.path() / "missing", {}));
  testing::write_file(dir.path() / "not-executable", "#!/bin/sh\nexit 0\n");
  EXPECT_FALSE(platform::run_tool(dir.path() / "not-executable", {}));
  // Never looked up in PATH or the working folder.
  EXPECT_FALSE(platform::run_tool("sh", {"-c", "exit 0"}));
}

TEST(RunTool, CanSendTheStandardStreamsToTheNullDevice) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc";
  TempDir dir;
  const fs::path seen = dir.path() / "seen";
  FakeTool tool(dir.path(), "tool", 0,
                "streams=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
                "echo \"$streams\" > '" +
                    seen.string() + "'");
  EXPECT_TRUE(platform::run_tool(tool.path(), {}, platform::ChildStreams::discard));
  EXPECT_EQ(testing::read_file(seen), "/dev/null /dev/null /dev/null\n");
}

// What a detached program wrote, once it has written it.
std::string wait_for_file(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(20ms);  // the line is written at once, but let it finish
  return fs::exists(file) ? testing::read_file(file) : std::string();
}

TEST(StartDetached, StartsInASessionOfItsOwnWithStreamsOnTheNullDeviceAndLeavesNoChild) {
  if (!fs::exists("/proc/self/stat")) GTEST_SKIP() << "no /proc";
  TempDir dir;
  const fs::path seen = dir.path() / "seen";
  const fs::path partial = dir.path() / "seen.partial";
  // Field 6 of /proc/PID/stat is the process's session.
  FakeTool tool(dir.path(), "opener", 0,
                "set -- \"$1\" $(cat /proc/$$/stat)\n"
                "echo \"$1 $7 $(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\" > '" +
                    partial.string() + "'\nmv '" + partial.string() + "' '" + seen.string() + "'");
  EXPECT_TRUE(platform::start_detached(tool.path(), {"https://127.0.0.1:8443/account/"}));
  std::istringstream words(wait_for_file(seen));
  std::string address, session, in, out, err;
  words >> address >> session >> in >> out >> err;
  EXPECT_EQ(address, "https://127.0.0.1:8443/account/");
  EXPECT_FALSE(session.empty());
  EXPECT_NE(session, std::to_string(::getsid(0)));
  EXPECT_EQ(in + " " + out + " " + err, "/dev/null /dev/null /dev/null");
  // Neither the program nor the process between is left for this one to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(StartDetached, FailsOnlyWhenTheProgramCannotBeStarted) {
  TempDir dir;
  EXPECT_FALSE(platform::start_detached(dir.path() / "missing", {"x"}));
  testing::write_file(dir.path() / "not-executable", "#!/bin/sh\nexit 0\n");
  EXPECT_FALSE(platform::start_detached(dir.path() / "not-executable", {"x"}));
  EXPECT_FALSE(platform::start_detached("sh", {"-c", "exit 0"}));
  // A program that starts and then fails has still been started.
  FakeTool failing(dir.path(), "failing", 3);
  EXPECT_TRUE(platform::start_detached(failing.path(), {"x"}));
}

}  // namespace
}  // namespace quenlari
