#pragma once
// The form a listed package must have before the hub asks for it: what it runs on, what kind of
// file it is, its digest, size and version, and the one path it may be fetched from.
#include <cstdint>
#include <string>
#include <string_view>

#include "api/records.hpp"

namespace quenlari {

// Packages are limited to 2^31 bytes.
inline constexpr std::uint64_t largest_package = std::uint64_t{1} << 31;

// ".dmg" for the photo editor's disk image, ".zip" for every other product.
std::string_view expected_suffix(std::string_view product_id);

// "/v2/packages/<product>/macos/<sha256>": the only path a package is fetched from.
std::string package_path(const Package& package);

// True when the record may be fetched: built for macOS on arm64, the file kind the product is
// delivered as, a lower-case SHA-256 digest, a size of 1 … 2^31 bytes, a semantic version, and
// exactly the path formed from the record. The product id is judged elsewhere.
bool package_well_formed(const Package& package);

}  // namespace quenlari
