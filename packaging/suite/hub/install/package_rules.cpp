#include "install/package_rules.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "api/version.hpp"

namespace quenlari {

namespace {

bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string_view expected_suffix(std::string_view product_id) { return product_id == "photo" ? ".dmg" : ".zip"; }

std::string package_path(const Package& package) {
  return fmt::format("/v2/packages/{}/{}/{}", package.product, "macos", package.sha256);
}

bool package_well_formed(const Package& package) {
  return package.platform == "macos" && package.architecture == "arm64" &&
         package.filename.ends_with(expected_suffix(package.product)) && is_lower_hex_digest(package.sha256) &&
         package.size >= 1 && package.size <= largest_package && parse_version(package.version).has_value() &&
         package.url == package_path(package);
}

}  // namespace quenlari
