// Program folders, build-folder names and the per-program lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "install/program_layout.hpp"
#include "install/program_lock.hpp"
#include "support/temp_home.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;

TEST(ProgramLayout, PlacesEachKnownProgramUnderApplicationSupport) {
  TempHome home;
  for (std::string_view id : program_ids) {
    auto folder = program_directory(id);
    ASSERT_TRUE(folder) << id;
    EXPECT_EQ(*folder, home.path() / "Library/Application Support/Quenlari/Programs" / id);
    EXPECT_FALSE(fs::exists(*folder)) << "nothing is created";
  }
}

TEST(ProgramLayout, RefusesEveryOtherProductId) {
  TempHome home;
  for (std::string_view id : {"", "all", "Photo", "photo ", "photos", "../photo", "photo/x", "."}) {
    auto folder = program_directory(id);
    ASSERT_FALSE(folder) << id;
    EXPECT_EQ(folder.error(), "Сборка не прошла проверку. Обновите список программ.");
  }
}

TEST(ProgramLayout, EmptyHomeFallsBackToTheUserDatabase) {
  ScopedEnv home("HOME", "");
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  auto folder = program_directory("cad");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, fs::path(user->pw_dir) / "Library/Application Support/Quenlari/Programs/cad");
}

TEST(ProgramLayout, NamesTheExecutableOfEachProduct) {
  EXPECT_EQ(executable_name("photo"), "Quenlari");
  EXPECT_EQ(executable_name("vector"), "QuenlariVector");
  EXPECT_EQ(executable_name("video"), "quenlari-video");
  EXPECT_EQ(executable_name("sheets"), "quenlari-sheets");
}

TEST(ProgramLayout, AcceptsOnlyLettersAndDigitsAfterTheBuildPrefix) {
  for (std::string_view name : {"build-k3T9aQ", "build-a", "build-0123456789abcXYZ"})
    EXPECT_TRUE(is_build_directory_name(name)) << name;
  for (std::string_view name : {"build-", "build", "Build-abc", "build-1.2", "build-a_b", "build-../x", "build-a/b",
                                "build-a b", "xbuild-abc", "build-ä", ""})
    EXPECT_FALSE(is_build_directory_name(name)) << name;
}

class ProgramLockTest : public ::testing::Test {
 protected:
  TempHome home;
  fs::path folder = home.path() / "program";
  void SetUp() override { fs::create_directories(folder); }
};

TEST_F(ProgramLockTest, SecondHolderIsRefusedAtOnceUntilTheFirstIsDropped) {
  {
    auto first = lock_program(folder);
    ASSERT_TRUE(first);
    auto second = lock_program(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Установка этой программы уже выполняется.");
  }
  EXPECT_TRUE(lock_program(folder)) << "dropping the handle releases the lock";
  EXPECT_TRUE(fs::is_regular_file(folder / "install.lock")) << "the lock file stays";
}

TEST_F(ProgramLockTest, LockHeldByAnotherProcessRefusesAtOnce) {
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = lock_program(folder);
    char byte = lock ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    (void)::read(release[0], &byte, 1);  // hold the lock until told
    ::_exit(lock ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  auto refused = lock_program(folder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Установка этой программы уже выполняется.");

  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_TRUE(lock_program(folder)) << "the lock ends with the process that held it";
}

TEST_F(ProgramLockTest, KeepsTheContentsOfAnExistingLockFile) {
  testing::write_file(folder / "install.lock", "left by an older copy");
  ASSERT_TRUE(lock_program(folder));
  EXPECT_EQ(testing::read_file(folder / "install.lock"), "left by an older copy");
}

TEST_F(ProgramLockTest, RefusesALockFileThatIsNotARegularFile) {
  ::alarm(60);  // a hang fails the test instead of stalling the suite
  const fs::path lock = folder / "install.lock";
  const fs::path real = home.path() / "real";
  fs::create_directories(real);
  testing::write_file(real / "file", "");
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"dangling link", [&] { fs::create_symlink(real / "target", lock); }},
      {"link to a file", [&] { fs::create_symlink(real / "file", lock); }},
      {"folder", [&] { fs::create_directory(lock); }},
  };
  for (const auto& [name, setup] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(lock);
    setup();
    auto refused = lock_program(folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Не удалось записать программу. Проверьте права доступа и свободное место.");
    EXPECT_FALSE(fs::exists(real / "target")) << "created the link's target";
  }
  // A FIFO that has a reader opens without waiting; it is still no lock file.
  fs::remove_all(lock);
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  const int reader = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(lock_program(folder));
  ::close(reader);
  ::alarm(0);
}

// A launch from a home it cannot write shares the lock with other launches and keeps installs
// out while it holds it.
TEST_F(ProgramLockTest, SharedHoldersKeepTheExclusiveOneOutAndItKeepsThemOut) {
  const std::string busy = "Установка этой программы уже выполняется.";
  ASSERT_TRUE(lock_program(folder));  // an install made the lock file
  {
    auto first = lock_program_shared(folder);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->exclusive());
    EXPECT_TRUE(lock_program_shared(folder)) << "launches share it";
    auto install = lock_program(folder);
    ASSERT_FALSE(install);
    EXPECT_EQ(install.error(), busy);
  }
  {
    auto install = lock_program(folder);
    ASSERT_TRUE(install);
    EXPECT_TRUE(install->exclusive());
    auto launch = lock_program_shared(folder);
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), busy);
  }

  fs::remove(folder / "install.lock");
  auto none = lock_program_shared(folder);
  ASSERT_TRUE(none) << "no lock file: nothing to share";
  EXPECT_FALSE(none->exclusive());
  EXPECT_FALSE(fs::exists(folder / "install.lock")) << "and nothing is made";

  fs::create_symlink(home.path() / "elsewhere", folder / "install.lock");
  auto link = lock_program_shared(folder);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), "Не удалось записать программу. Проверьте права доступа и свободное место.");
}

TEST(ProgramLayout, KnowsTheExactNamesOfItsTemporaryFiles) {
  for (const char* name : {".download-Ab3dE9.zip", ".download-000000.dmg", ".active.json.zZ9aA0"})
    EXPECT_TRUE(is_temporary_file_name(name)) << name;
  for (const char* name : {".download-Ab3dE.zip", ".download-Ab3dE9.tar", ".download-Ab3dE9.zip.x",
                           ".download-Ab_dE9.zip", ".active.json.Ab3dE", ".active.json.Ab3dE9.zip", "active.json",
                           "install.lock", "build-Ab3dE9", ".download-Ab3dE9", ""})
    EXPECT_FALSE(is_temporary_file_name(name)) << name;
}

TEST_F(ProgramLockTest, MissingProgramFolderIsAWriteFailure) {
  auto lock = lock_program(folder / "missing");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(), "Не удалось записать программу. Проверьте права доступа и свободное место.");
}

}  // namespace
}  // namespace quenlari
