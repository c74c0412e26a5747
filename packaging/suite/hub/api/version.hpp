#pragma once
// Semantic Versioning 2.0.0: a strict parser, the standard's precedence, and a total order
// that breaks precedence ties by build metadata.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quenlari {

// One pre-release identifier: a number (digits only, no leading zero) or any other text.
using Identifier = std::variant<std::uint64_t, std::string>;

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<Identifier> pre;
  std::vector<std::string> build;
  bool operator==(const Version&) const = default;
};

// The version, or nullopt unless the whole text is a strict SemVer 2.0.0 version: no "v"
// prefix, no white space, no leading zeros in numbers, no empty identifiers, only
// [0-9A-Za-z-] in identifiers, and numbers (also numeric pre-release identifiers) that fit
// in 64 bits.
std::optional<Version> parse_version(std::string_view text);

// The canonical text; parse_version(to_string(v)) == v.
std::string to_string(const Version& version);

// The standard's precedence: build metadata plays no part, so versions that differ only
// there are equivalent.
std::weak_ordering precedence(const Version& a, const Version& b);

// Precedence, then build metadata as the last tie-break: identifier by identifier compared
// as ASCII text (so "10" < "9"), and where one list is a prefix of the other the shorter
// first (so no build metadata orders before any). Equal exactly when the versions are equal.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace quenlari
