// Stand-in for `codesign --verify --deep --strict BUNDLE`: exit 0 valid, 1 invalid, 2 usage.
#include <cstdio>
#include <string_view>

#include "bundle_tools.hpp"
#include "embedded_files.hpp"

int main(int argc, char** argv) {
  if (argc != 5 || std::string_view(argv[1]) != "--verify" || std::string_view(argv[2]) != "--deep" ||
      std::string_view(argv[3]) != "--strict") {
    std::fputs("usage: codesign --verify --deep --strict BUNDLE\n", stderr);
    return 2;
  }
  const std::string_view key(reinterpret_cast<const char*>(quenlari::embedded::signing_public_key),
                             quenlari::embedded::signing_public_key_size);
  if (auto ok = quenlari::bundle::verify_bundle(argv[4], key); !ok) {
    std::fprintf(stderr, "%s: invalid signature (%s)\n", argv[4], ok.error().c_str());
    return 1;
  }
  return 0;
}
