#pragma once
// How the window shell ends when it fails, at start or later: one line "Error: {}" on standard
// error, where {} names the failing stage and its detail, and exit status 1.
#include <string_view>

namespace quenlari {

// Writes "Error: <description>" and a line feed to standard error.
void print_failure(std::string_view description);

// From now on, losing the connection to the display ends the process with the failure line
// instead of the display library's own message. Where the shell has no display connection of
// that kind, nothing changes.
void end_on_display_loss();

}  // namespace quenlari
