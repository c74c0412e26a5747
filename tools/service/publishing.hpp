#pragma once
// Builds the service offers for download: signed packages generated from the bundle tools, or
// a file the administrator hands over, stored under DIR/packages by digest and recorded as a
// release.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "service_result.hpp"
#include "store.hpp"

namespace quenlari::service {

inline constexpr std::string_view kPlatform = "macos";
inline constexpr std::string_view kArchitecture = "arm64";

struct PublishRequest {
  std::string product;
  std::string version;
  std::string architecture = std::string(kArchitecture);
  std::optional<std::filesystem::path> file;  // served as given instead of a generated package
  std::uint64_t bulk_bytes = 0;               // random filler in a generated package, to make it large
};

// ".dmg" for the photo editor, ".zip" for the rest.
std::string_view package_suffix(std::string_view product);

// What the client sees as the file name: "Quenlari-2.4.1.dmg", "quenlari-pdf-1.0.0.zip".
std::string package_filename(std::string_view product, std::string_view version, std::string_view architecture);

// Checks the product id and version, makes or copies the package and records the release.
Result<ReleaseRecord> publish(Store& store, const PublishRequest& request, std::string_view signing_key_pem);

// At first start: a build for every program that has none yet for macos/arm64, and an Intel build
// of the photo editor that the hub filters out. Returns how many were made.
Result<int> publish_first_builds(Store& store, std::string_view signing_key_pem);

Result<std::string> read_text_file(const std::filesystem::path& file);

}  // namespace quenlari::service
