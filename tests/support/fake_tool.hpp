#pragma once
// Stand-ins for the operating system's tools in tests: tiny shell scripts that record every call
// with its arguments, run an optional snippet, and exit with the status they are told.
#include <filesystem>
#include <string>
#include <vector>

namespace quenlari::testing {

class FakeTool {
 public:
  // Writes an executable script `folder/name`. `action` is shell text run before exiting, with
  // the call's arguments as "$1", "$2", …; its own status is ignored.
  FakeTool(const std::filesystem::path& folder, std::string name, int exit_status = 0, std::string action = {});

  const std::filesystem::path& path() const { return path_; }

  // Rewrites the script; earlier calls stay recorded.
  void set(int exit_status, std::string action = {});

  // Every call so far, oldest first, each as its argument list (without the program name).
  std::vector<std::vector<std::string>> calls() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path log_;
};

// The calls of several tools in the order they happened, each as the tool's file name followed
// by its arguments. The tools must share one folder (they share its journal).
std::vector<std::vector<std::string>> calls_in_order(const std::filesystem::path& folder);

}  // namespace quenlari::testing
