#include "main/shell/shell_failure.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#if !defined(__APPLE__)
#include <X11/Xlib.h>
#endif

namespace quenlari {

void print_failure(std::string_view description) {
  const std::string line = "Error: " + std::string(description) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

#if defined(__APPLE__)
void end_on_display_loss() {}
#else
namespace {

// Xlib calls this when the X server goes away and ends the process if it returns. Nothing of
// the window may be torn down any more (every call would land here again), and a worker may
// still run: the line is written with one write() and the process ends at once.
int on_display_lost(Display*) {
  static constexpr char line[] = "Error: the event loop failed: the connection to the display was lost\n";
  (void)!::write(STDERR_FILENO, line, sizeof line - 1);
  ::_exit(1);
}

}  // namespace

void end_on_display_loss() { XSetIOErrorHandler(on_display_lost); }
#endif

}  // namespace quenlari
