#pragma once
// Handing an address to the customer's browser through the system's URL opener.
#include <filesystem>
#include <string_view>

namespace quenlari {

// Starts `opener` (an absolute path, no shell) with the address as its one argument, detached:
// in a session of its own, standard streams on /dev/null, never waited for and never left
// behind as a zombie. True when the opener was started; what it does afterwards is not judged.
bool open_in_browser(const std::filesystem::path& opener, std::string_view address);

}  // namespace quenlari
