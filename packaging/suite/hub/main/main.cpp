#include <cstdio>
#include <string>

#include "main/build_info.hpp"
#include "main/placeholder_screen.hpp"
#include "main/window_shell.hpp"

int main(int argc, char** argv) {
  if (quenlari::choose_mode(argc, argv) == quenlari::RunMode::build_info) {
    std::fputs((quenlari::build_info_line() + "\n").c_str(), stdout);
    return 0;
  }
  const auto shown = quenlari::run_window(quenlari::hub_window_settings(), quenlari::create_placeholder_screen);
  if (!shown) {
    std::fputs(("Error: " + shown.error() + "\n").c_str(), stderr);
    return 1;
  }
  return 0;
}
