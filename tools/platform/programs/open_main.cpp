// Stand-in for `open BUNDLE`: starts Contents/MacOS/<CFBundleExecutable> detached, the way the
// system's launcher would (own session, no inherited streams or descriptors), and exits 0 once
// the program has started.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bundle_tools.hpp"
#include "tree.hpp"

#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

namespace {

namespace bundle = quenlari::bundle;
using quenlari::UniqueFd;

int fail(const std::string& reason) {
  std::fprintf(stderr, "open: %s\n", reason.c_str());
  return 1;
}

std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// In the child, before exec: only async-signal-safe calls.
void mark_all_close_on_exec() {
#if defined(CLOSE_RANGE_CLOEXEC)
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  const long max = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

[[noreturn]] void child(const char* program, int report_fd) {
  sigset_t all;
  (void)sigemptyset(&all);  // unqualified: a macro on macOS
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) {
      if (fd == null)
        ::fcntl(fd, F_SETFD, 0);  // it landed on a standard stream: keep it across exec
      else
        ::dup2(null, fd);
    }
    if (null > 2) ::close(null);
  }
  mark_all_close_on_exec();
  char* const argv[] = {const_cast<char*>(program), nullptr};
  ::execv(program, argv);
  const int err = errno;
  (void)!::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: open BUNDLE\n", stderr);
    return 2;
  }
  const std::string app = real_path(argv[1]);
  struct stat st{};
  if (app.empty() || ::stat(app.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(std::string("no such bundle: ") + argv[1]);

  UniqueFd plist_fd(::open((app + "/Contents/Info.plist").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!plist_fd.valid() || ::fstat(plist_fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail("bundle has no Info.plist");
  auto plist = bundle::tree::read_all(plist_fd.get(), 1u << 20);
  if (!plist) return fail(plist.error());
  auto name = bundle::bundle_executable(*plist);
  if (!name) return fail(name.error());
  if (name->find('/') != std::string::npos || name->find("..") != std::string::npos || *name == "." ||
      name->find('\0') != std::string::npos)
    return fail("refused executable name: " + *name);
  // The program must stay inside the bundle even after its links are followed.
  const std::string program = real_path(app + "/Contents/MacOS/" + *name);
  if (program.empty()) return fail("no executable " + *name);
  if (program.compare(0, app.size() + 1, app + "/") != 0) return fail("executable leads out of the bundle");

  int report[2];
#if defined(__linux__)
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(std::strerror(errno));
#else
  if (::pipe(report) != 0) return fail(std::strerror(errno));
  for (const int fd : report) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  const pid_t pid = ::fork();
  if (pid < 0) return fail(std::strerror(errno));
  if (pid == 0) child(program.c_str(), report[1]);
  ::close(report[1]);
  int err = 0;
  ssize_t n = 0;
  do n = ::read(report[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) {
    ::waitpid(pid, nullptr, 0);
    return fail("cannot start " + program + ": " + std::strerror(err));
  }
  return 0;
}
