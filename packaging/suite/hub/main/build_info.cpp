#include "main/build_info.hpp"

#include <map>
#include <nlohmann/json.hpp>

namespace quenlari {

namespace {
constexpr std::string_view build_info_option = "--quenlari-build-info";
}

RunMode choose_mode(int argc, const char* const* argv) {
  if (argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == build_info_option) return RunMode::build_info;
  return RunMode::window;
}

std::string build_info_line() {
  // nlohmann's default object keeps keys in byte order, which is the order the line needs.
  nlohmann::json info = {
      {"mode", "shipping"}, {"name", "Quenlari"}, {"product", "hub"}, {"products", 16}, {"version", "1.3.0"}};
  return info.dump();
}

}  // namespace quenlari
