#pragma once
// Runs a test body as an unprivileged user even when the tests run as root (as in CI), where
// permission bits do not stop writes and a refused-write case would prove nothing.
#include <filesystem>
#include <functional>

namespace quenlari::testing {

// Not root: runs `body` here. Root: hands `home` (and all below it) to the user `nobody`, runs
// `body` in a forked child that has become nobody (no exec, so the build tree need not be
// readable), and reports a failure when the child could not drop its rights or its body failed.
// The body uses the usual EXPECT/ASSERT macros; the child's failures are printed as they occur.
void run_unprivileged(const std::filesystem::path& home, const std::function<void()>& body);

}  // namespace quenlari::testing
