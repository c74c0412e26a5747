#pragma once
// Running one of the operating system's tools: started by absolute path with separate argument
// strings (never looked up in PATH, never through a shell), waited for, and judged only by
// whether it started and exited with status 0. Its output is never read.
#include <filesystem>
#include <string>
#include <vector>

namespace quenlari {

enum class ChildStreams {
  inherit,  // the hub's own standard input, output and error
  discard,  // all three on /dev/null
};

// True when `program` could be started and exited with status 0. A relative path, a missing
// program, a failed start or a death by signal all count as failure. Blocks until the child
// ends; the caller's descriptors are all close-on-exec, so the child inherits none of them.
bool run_tool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              ChildStreams streams = ChildStreams::inherit);

}  // namespace quenlari
