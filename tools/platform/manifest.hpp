#pragma once
// The signed manifest of a bundle (Contents/_CodeSignature/CodeResources).
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "tree.hpp"

namespace quenlari::bundle {

inline constexpr std::string_view signature_folder = "Contents/_CodeSignature";
inline constexpr std::string_view manifest_name = "CodeResources";
inline constexpr std::string_view signature_name = "CodeSignature";

// Compact JSON of the entries (which must be sorted and hashed), in the documented key order.
Result<std::string> manifest_json(const std::vector<tree::Entry>& entries);

// The entries of a manifest; refuses unsorted or repeated paths and malformed entries.
Result<std::vector<tree::Entry>> parse_manifest(std::string_view json);

}  // namespace quenlari::bundle
