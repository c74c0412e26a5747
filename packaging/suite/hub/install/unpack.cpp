#include "install/unpack.hpp"

namespace quenlari {

bool is_disk_image_package(const Package& package) {
  return package.platform == "macos" && package.product == "photo";
}

Outcome<void> unpack_package(const std::filesystem::path& package_file, const std::filesystem::path& build_folder,
                             const Package& package, const PlatformTools& tools, PackageFile file) {
  if (is_disk_image_package(package)) return unpack_disk_image(package_file, build_folder, tools);
  return unpack_zip(package_file, build_folder, whole_inflate_limit, file);
}

}  // namespace quenlari
