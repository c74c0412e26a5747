#include <cstdio>

#include "main/build_info.hpp"

int main(int argc, char** argv) {
  if (quenlari::choose_mode(argc, argv) == quenlari::RunMode::build_info) {
    std::fputs((quenlari::build_info_line() + "\n").c_str(), stdout);
    return 0;
  }
  // The window shell is not part of this build yet.
  std::fputs("Error: the window shell is not available in this build\n", stderr);
  return 1;
}
