#pragma once
#include <string>
#include <string_view>

namespace quenlari {

enum class RunMode { build_info, window };

// Only the first argument after the program path counts, and only as the exact option.
RunMode choose_mode(int argc, const char* const* argv);

// The one JSON line the build-information mode prints (without its line feed).
std::string build_info_line();

}  // namespace quenlari
