#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.hpp"

extern char** environ;

namespace quenlari::platform {
namespace {

// The argument vector of execve: the program's path, then each argument, then null. The
// strings stay owned by the caller's vector and this object.
class ArgumentVector {
 public:
  ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& arguments)
      : path_(program.string()) {
    pointers_.reserve(arguments.size() + 2);
    pointers_.push_back(const_cast<char*>(path_.c_str()));
    for (const auto& argument : arguments) pointers_.push_back(const_cast<char*>(argument.c_str()));
    pointers_.push_back(nullptr);
  }
  const char* path() const { return path_.c_str(); }
  char* const* argv() const { return pointers_.data(); }

 private:
  std::string path_;
  std::vector<char*> pointers_;
};

// A pipe whose both ends are close-on-exec from the start where the system allows it.
bool close_on_exec_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = UniqueFd(fds[0]);
  write_end = UniqueFd(fds[1]);
#else
  if (::pipe(fds) != 0) return false;
  read_end = UniqueFd(fds[0]);
  write_end = UniqueFd(fds[1]);
  if (::fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0) return false;
#endif
  return true;
}

// Waits for `child` to end, through interruptions; false when it cannot be waited for.
bool wait_for(pid_t child, int& status) {
  pid_t waited = -1;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited == -1 && errno == EINTR);
  return waited == child;
}

bool exited_with_zero(pid_t child) {
  int status = 0;
  return wait_for(child, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Between fork and exec only async-signal-safe calls are made: the parent is multi-threaded.
// `null_fd` below 0 keeps the inherited standard streams. When exec fails, its errno goes to
// `report_fd` (when there is one) and the child ends with status 127.
[[noreturn]] void become(const ArgumentVector& command, int null_fd, int report_fd) {
  // No blocked signals and default handling of every signal: an ignored SIGPIPE (as network
  // libraries like to set) must not leak into the child.
  sigset_t none;
  // Unqualified: macOS defines sigemptyset as a macro.
  (void)sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    ::sigaction(signal_number, &default_action, nullptr);
  }
  if (null_fd >= 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
  }
  ::execve(command.path(), command.argv(), environ);
  if (report_fd >= 0) {
    const int error = errno;
    [[maybe_unused]] auto written = ::write(report_fd, &error, sizeof error);
  }
  ::_exit(127);
}

UniqueFd open_null_device() { return UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC)); }

}  // namespace

bool run_tool(const std::filesystem::path& program, const std::vector<std::string>& arguments, ChildStreams streams) {
  if (!program.is_absolute()) return false;
  const ArgumentVector command(program, arguments);
  UniqueFd null_fd;
  if (streams == ChildStreams::discard) {
    null_fd = open_null_device();
    if (!null_fd.valid()) return false;
  }
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) become(command, null_fd.get(), -1);
  return exited_with_zero(child);
}

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  if (!program.is_absolute()) return false;
  const ArgumentVector command(program, arguments);
  const UniqueFd null_fd = open_null_device();
  if (!null_fd.valid()) return false;
  UniqueFd read_end;
  UniqueFd write_end;
  if (!close_on_exec_pipe(read_end, write_end)) return false;

  // Fork twice so the program is adopted by init and nobody has to wait for it.
  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      const int error = errno;
      [[maybe_unused]] auto written = ::write(write_end.get(), &error, sizeof error);
      ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);
    become(command, null_fd.get(), write_end.get());
  }
  (void)write_end.close();
  const bool middle_done = exited_with_zero(middle);

  // The pipe closes without a word when exec succeeded.
  int error = 0;
  ssize_t got = -1;
  do {
    got = ::read(read_end.get(), &error, sizeof error);
  } while (got == -1 && errno == EINTR);
  return got == 0 && middle_done;
}

}  // namespace quenlari::platform
