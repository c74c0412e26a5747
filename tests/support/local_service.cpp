#include "support/local_service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "build_settings.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace quenlari::testing {
namespace {

struct Spawned {
  pid_t pid = -1;
  int out = -1;
};

Spawned spawn_with_output(const std::vector<std::string>& arguments) {
  int pipe_fds[2];
#if defined(__linux__)
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
#else
  // No pipe2 on macOS; the test process starts nothing else meanwhile.
  if (::pipe(pipe_fds) != 0) return {};
  for (const int fd : pipe_fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return {};
  }
  return {pid, pipe_fds[0]};
}

}  // namespace

std::filesystem::path LocalService::program() {
  return std::filesystem::path(HUB_BINARY_DIR) / "tools/service/quenlari-service";
}

LocalService::LocalService(std::filesystem::path data, std::vector<std::string> extra_arguments)
    : data_(std::move(data)) {
  std::vector<std::string> arguments{program().string(), "serve", "--data", data_.string(), "--port", "0"};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  const Spawned child = spawn_with_output(arguments);
  pid_ = child.pid;
  if (pid_ < 0) return;
  // The first start makes sixteen signed packages, which takes a few seconds.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!line.ends_with('\n') && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{child.out, POLLIN, 0};
    if (::poll(&pfd, 1, 200) <= 0) continue;
    char c = 0;
    if (::read(child.out, &c, 1) != 1) break;
    line += c;
  }
  ::close(child.out);
  constexpr std::string_view prefix = "listening on ";
  if (line.starts_with(prefix) && line.ends_with("/\n"))
    origin_ = line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

LocalService::~LocalService() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

ServiceSettings LocalService::settings() const {
  ServiceSettings settings;
  settings.config_document = R"({"origin":")" + origin_ + "\"}\n";
  settings.expected_origin = origin_;
  settings.root_pem = read_file(std::filesystem::path(build::dev_pki_dir) / "root.pem");
  settings.token_prefix = std::string(build::token_prefix);
  return settings;
}

LocalService::Admin LocalService::admin(std::vector<std::string> arguments) const {
  if (arguments.empty()) return {};
  arguments.insert(arguments.begin() + 1, {"--data", data_.string()});
  arguments.insert(arguments.begin(), program().string());
  const Spawned child = spawn_with_output(arguments);
  if (child.pid < 0) return {};
  Admin result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(child.out, buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  ::close(child.out);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace quenlari::testing
