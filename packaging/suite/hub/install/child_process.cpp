#include "install/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace quenlari {
namespace {

class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    actions_ready_ = true;
    ok_ = ::posix_spawnattr_init(&attributes_) == 0;
    attributes_ready_ = ok_;
  }
  ~SpawnSetup() {
    if (attributes_ready_) ::posix_spawnattr_destroy(&attributes_);
    if (actions_ready_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_ready_ = false;
  bool attributes_ready_ = false;
  bool ok_ = false;
};

}  // namespace

bool run_tool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              ChildStreams streams) {
  if (!program.is_absolute()) return false;
  SpawnSetup setup;
  if (!setup.ok()) return false;

  if (streams == ChildStreams::discard) {
    if (::posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addopen(setup.actions(), 1, "/dev/null", O_WRONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addopen(setup.actions(), 2, "/dev/null", O_WRONLY, 0) != 0)
      return false;
  }
  // The child starts with no blocked signals and default handling of every signal: an ignored
  // SIGPIPE (as network libraries like to set) must not leak into the tool.
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  if (::posix_spawnattr_setsigmask(setup.attributes(), &none) != 0 ||
      ::posix_spawnattr_setsigdefault(setup.attributes(), &all) != 0 ||
      ::posix_spawnattr_setflags(setup.attributes(),
                                 static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) != 0)
    return false;

  const std::string path = program.string();
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = -1;
  if (::posix_spawn(&child, path.c_str(), setup.actions(), setup.attributes(), argv.data(),
                    environ) != 0)
    return false;

  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited == -1 && errno == EINTR);
  return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quenlari
