#include "main/url_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace quenlari {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Between fork and exec only async-signal-safe calls are made: the parent is multi-threaded.
[[noreturn]] void become_opener(const char* path, char* const* argv, int null_fd, int report_fd) {
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    ::sigaction(signal_number, &default_action, nullptr);
  }
  ::dup2(null_fd, STDIN_FILENO);
  ::dup2(null_fd, STDOUT_FILENO);
  ::dup2(null_fd, STDERR_FILENO);
  ::execve(path, argv, environ);
  // Only reached when exec failed: tell the parent through the close-on-exec pipe.
  const int error = errno;
  [[maybe_unused]] auto written = ::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

bool open_in_browser(const std::filesystem::path& opener, std::string_view address) {
  if (!opener.is_absolute()) return false;
  const std::string path = opener.string();
  const std::string argument(address);
  std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(argument.c_str()), nullptr};

  Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd.get() < 0) return false;
  int pipe_fds[2];
#if defined(__linux__)
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);
#else
  if (::pipe(pipe_fds) != 0) return false;
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);
  if (::fcntl(read_end.get(), F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(write_end.get(), F_SETFD, FD_CLOEXEC) != 0)
    return false;
#endif

  // Fork twice so the opener is adopted by init and nobody has to wait for it.
  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    ::setsid();
    const pid_t opener_pid = ::fork();
    if (opener_pid < 0) {
      const int error = errno;
      [[maybe_unused]] auto written = ::write(write_end.get(), &error, sizeof error);
      ::_exit(1);
    }
    if (opener_pid > 0) ::_exit(0);
    become_opener(path.c_str(), argv.data(), null_fd.get(), write_end.get());
  }
  write_end.reset();

  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(middle, &status, 0);
  } while (waited == -1 && errno == EINTR);

  // The pipe closes without a word when exec succeeded.
  int error = 0;
  ssize_t got = -1;
  do {
    got = ::read(read_end.get(), &error, sizeof error);
  } while (got == -1 && errno == EINTR);
  return got == 0 && waited == middle && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quenlari
