// Stand-in for `ditto SRC DST`: copies a bundle keeping modes and links; DST must not exist.
#include <cstdio>

#include "bundle_tools.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: ditto SRC DST\n", stderr);
    return 2;
  }
  if (auto ok = quenlari::bundle::copy_tree(argv[1], argv[2]); !ok) {
    std::fprintf(stderr, "ditto: %s\n", ok.error().c_str());
    return 1;
  }
  return 0;
}
