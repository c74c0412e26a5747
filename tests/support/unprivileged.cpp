#include "support/unprivileged.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <system_error>

namespace quenlari::testing {

namespace {

// Exit statuses of the child, told apart in the parent's message.
constexpr int body_failed = 1;
constexpr int no_such_user = 2;
constexpr int cannot_hand_over = 3;
constexpr int cannot_drop = 4;

int become_nobody(const std::filesystem::path& home) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return no_such_user;
  std::error_code ec;
  if (::chown(home.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return cannot_hand_over;
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (::lchown(it->path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return cannot_hand_over;
  }
  if (ec) return cannot_hand_over;
  // Groups first, then the group, then the user: after setuid the others can no longer change.
  if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
    return cannot_drop;
  }
  if (::setuid(0) == 0 || ::geteuid() == 0) return cannot_drop;  // the rights must be gone for good
  return 0;
}

}  // namespace

void run_unprivileged(const std::filesystem::path& home, const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  std::fflush(nullptr);  // nothing buffered is printed twice
  const pid_t child = ::fork();
  ASSERT_NE(child, -1) << "fork failed";
  if (child == 0) {
    int status = become_nobody(home);
    if (status == 0) {
      body();
      status = ::testing::Test::HasFailure() ? body_failed : 0;
    }
    std::fflush(nullptr);
    ::_exit(status);  // no destructors: the parent's objects (the temporary home) stay the parent's
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child ended by a signal";
  switch (WEXITSTATUS(status)) {
    case 0:
      break;
    case body_failed:
      ADD_FAILURE() << "the case failed as the user nobody (see above)";
      break;
    case no_such_user:
      ADD_FAILURE() << "there is no user nobody to run the case as";
      break;
    case cannot_hand_over:
      ADD_FAILURE() << "could not hand " << home << " to the user nobody";
      break;
    case cannot_drop:
      ADD_FAILURE() << "could not drop root's rights";
      break;
    default:
      ADD_FAILURE() << "the unprivileged child exited with status " << WEXITSTATUS(status);
  }
}

}  // namespace quenlari::testing
