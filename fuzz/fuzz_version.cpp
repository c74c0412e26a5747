// Semantic versions from arbitrary bytes. The input holds up to three version texts separated by
// newlines. Every text that parses must print back to exactly itself (a strict version is its own
// canonical form) and re-parse to an equal version; the order must be reflexive, antisymmetric,
// transitive, agree with ==, and agree with precedence wherever precedence decides.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "api/version.hpp"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

int sign(std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }
int sign(std::weak_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenlari;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<Version> versions;
  for (int part = 0; part < 3; ++part) {
    const auto newline = input.find('\n');
    const auto text = input.substr(0, newline);
    if (const auto v = parse_version(text)) {
      const auto printed = to_string(*v);
      require(printed == text);
      const auto again = parse_version(printed);
      require(again.has_value() && *again == *v);
      require(compare_versions(*v, *again) == 0);
      require(precedence(*v, *v) == 0);
      versions.push_back(*v);
    }
    if (newline == std::string_view::npos) {
      break;
    }
    input.remove_prefix(newline + 1);
  }

  for (const auto& a : versions) {
    for (const auto& b : versions) {
      const int ab = sign(compare_versions(a, b));
      require(ab == -sign(compare_versions(b, a)));
      require((ab == 0) == (a == b));
      const int p = sign(precedence(a, b));
      require(p == -sign(precedence(b, a)));
      require(p == 0 || p == ab);
      for (const auto& c : versions) {
        if (ab < 0 && sign(compare_versions(b, c)) < 0) {
          require(sign(compare_versions(a, c)) < 0);
        }
        if (p < 0 && sign(precedence(b, c)) < 0) {
          require(sign(precedence(a, c)) < 0);
        }
      }
    }
  }
  return 0;
}
