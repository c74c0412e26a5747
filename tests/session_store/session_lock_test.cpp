// Writers in different processes: the lock makes them wait for each other, and readers only
// ever see whole records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "session_store/session_store.hpp"
#include "support/temp_home.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

const Saved anna{"anna", "tok-anna", "https://127.0.0.1:8443", 1900000000};
const Saved boris{"boris", "tok-boris", "https://127.0.0.1:8443", 1900000600};

// Runs `body` in a child process; its exit status is 0 when it returns true.
pid_t spawn(const std::function<bool()>& body) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(body() ? 0 : 1);
  return child;
}

// True while the child has not ended (it is left waitable).
bool running(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Exit status of a finished child, or -1 when it did not end normally.
int reap(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Waits until `pid` is queued behind a held flock (or has ended without waiting). Where the kernel does not list
// locks, a short pause stands in (the check after it still holds, only less sharply).
void wait_until_blocked(pid_t pid) {
  const std::string tag = " " + std::to_string(pid) + " ";
  for (int tries = 0; tries < 1000 && running(pid); ++tries) {
    std::ifstream locks("/proc/locks");
    if (!locks) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return;
    }
    for (std::string line; std::getline(locks, line);)
      if (line.find("->") != std::string::npos && line.find(tag) != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (running(pid)) ADD_FAILURE() << "the writer never queued for the lock";
}

TEST(SessionLock, ASecondWriterWaitsWhileAnotherProcessHoldsTheLock) {
  struct Case {
    const char* name;
    std::function<bool()> writer;
    std::optional<Saved> after;
  };
  const Case cases[] = {
      {"save", [] { return save_session(boris).has_value(); }, boris},
      {"delete", [] { return delete_session(anna.token).has_value(); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    ASSERT_TRUE(save_session(anna));
    const fs::path lock_path = *profile_folder() / ".account-v2.lock";
    int holder = ::open(lock_path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    pid_t child = spawn([&] {
      ::close(holder);  // the inherited copy must not keep the parent's lock alive
      return c.writer();
    });
    ASSERT_NE(child, -1);
    wait_until_blocked(child);
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the writer did not wait for the lock";
    EXPECT_EQ(load_session(), anna);

    ::close(holder);
    EXPECT_EQ(reap(child), 0);
    EXPECT_EQ(load_session(), c.after);
  }
}

TEST(SessionLock, ConcurrentSavesFromTwoProcessesNeverLeaveATornFile) {
  TempHome home;
  // Records of several KiB, so that a torn or interleaved write would show.
  const Saved first{std::string(3000, 'a'), "tok-a", "https://127.0.0.1:8443", 1900000000};
  const Saved second{std::string(3000, 'b'), "tok-b", "https://127.0.0.1:8443", 1900000600};
  ASSERT_TRUE(save_session(first));

  auto writer = [](const Saved& saved) {
    return [&saved] {
      for (int i = 0; i < 100; ++i)
        if (!save_session(saved)) return false;
      return true;
    };
  };
  pid_t one = spawn(writer(first));
  pid_t two = spawn(writer(second));
  ASSERT_NE(one, -1);
  ASSERT_NE(two, -1);

  int reads = 0;
  int bad = 0;
  while (running(one) || running(two)) {
    auto loaded = load_session();
    if (!loaded || (*loaded != first && *loaded != second)) ++bad;
    ++reads;
  }
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_EQ(reap(one), 0);
  EXPECT_EQ(reap(two), 0);

  auto last = load_session();
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last == first || *last == second);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(*session_folder())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"session.json"});
}

}  // namespace
}  // namespace quenlari
