#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "install/program_layout.hpp"
#include "install/unpack.hpp"
#include "platform/child_process.hpp"

namespace quenlari {
namespace {

constexpr std::string_view bundle_name = "Quenlari.app";

// A new, empty, uniquely named folder that only this user can enter, beside the build folder in
// the program folder: there the program lock covers it, so should this process end before the
// folder is gone, the next install or launch detaches and removes it.
std::optional<std::filesystem::path> make_mount_point(const std::filesystem::path& program_folder) {
  std::string pattern = (program_folder / mount_folder_prefix).string() + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(buffer.data());
}

bool is_real_folder(const std::filesystem::path& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Outcome<void> unpack_disk_image(const std::filesystem::path& image, const std::filesystem::path& build_folder,
                                const PlatformTools& tools) {
  const auto mount_point = make_mount_point(build_folder.parent_path());
  if (!mount_point) return fail(texts::program_write_failed);

  if (!platform::run_tool(tools.hdiutil, {"attach", "-readonly", "-nobrowse", "-quiet", "-mountpoint",
                                          mount_point->string(), image.string()})) {
    ::rmdir(mount_point->c_str());
    return fail(texts::disk_image_not_attached);
  }

  bool copied = false;
  const auto bundle = *mount_point / bundle_name;
  if (is_real_folder(bundle))
    copied = platform::run_tool(tools.ditto, {bundle.string(), (build_folder / bundle_name).string()});

  if (!platform::run_tool(tools.hdiutil, {"detach", "-quiet", mount_point->string()})) {
    // The volume is still mounted there: the folder stays for the customer to eject.
    return fail(texts::disk_image_not_detached);
  }
  // rmdir, never a recursive delete: should anything still be mounted, it is left alone.
  ::rmdir(mount_point->c_str());
  if (!copied) return fail(texts::program_write_failed);
  return {};
}

}  // namespace quenlari
