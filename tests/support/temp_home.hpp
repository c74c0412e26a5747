#pragma once
// Fresh temporary folders and environment overrides for tests.
#include <filesystem>
#include <optional>
#include <string>

namespace quenlari::testing {

// A new folder under TMPDIR (or /tmp), removed with everything in it when the object ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, given nullopt) an environment variable for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// NO_PROXY and no_proxy naming 127.0.0.1 for the object's lifetime: a test's traffic to its
// local server bypasses whatever proxy the environment names.
class LoopbackBypassesProxy {
  ScopedEnv upper_{"NO_PROXY", "127.0.0.1"};
  ScopedEnv lower_{"no_proxy", "127.0.0.1"};
};

// A temporary folder that is HOME for the object's lifetime.
class TempHome {
 public:
  TempHome() : env_("HOME", dir_.path().string()) {}
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quenlari::testing
