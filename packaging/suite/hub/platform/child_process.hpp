#pragma once
// Starting other programs: by absolute path with separate argument strings (never looked up in
// PATH, never through a shell), with every signal at its default and unblocked, and with none
// of the hub's descriptors (all of them are close-on-exec). The child's output is never read.
#include <filesystem>
#include <string>
#include <vector>

namespace quenlari::platform {

enum class ChildStreams {
  inherit,  // the hub's own standard input, output and error
  discard,  // all three on /dev/null
};

// Runs one of the operating system's tools and waits for it. True when `program` could be
// started and exited with status 0: a relative path, a missing program, a failed start or a
// death by signal all count as failure.
bool run_tool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              ChildStreams streams = ChildStreams::inherit);

// Starts `program` detached: in a session of its own, standard streams on /dev/null, never
// waited for and never left behind as a zombie. True when the program was started (its exec
// succeeded); what it does afterwards is not judged.
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace quenlari::platform
