#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "install/child_process.hpp"
#include "install/program_layout.hpp"
#include "install/unpack.hpp"

namespace quenlari {
namespace {

constexpr std::string_view bundle_name = "Quenlari.app";

// The user's temporary folder: TMPDIR when set, else the system's default.
std::filesystem::path temporary_folder() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(tmp, ec);
    return ec ? std::filesystem::path(tmp) : absolute;
  }
#if defined(__APPLE__)
  char buffer[PATH_MAX];
  const std::size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buffer, sizeof buffer);
  if (length > 0 && length <= sizeof buffer) return std::filesystem::path(buffer);
#endif
  return "/tmp";
}

// A new, empty, uniquely named folder that only this user can enter.
std::optional<std::filesystem::path> make_mount_point() {
  std::string pattern = (temporary_folder() / "quenlari-image-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(buffer.data());
}

bool is_real_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Outcome<void> unpack_disk_image(const std::filesystem::path& image,
                                const std::filesystem::path& build_folder,
                                const PlatformTools& tools) {
  const auto mount_point = make_mount_point();
  if (!mount_point) return fail(texts::program_write_failed);

  if (!run_tool(tools.hdiutil, {"attach", "-readonly", "-nobrowse", "-quiet", "-mountpoint",
                                mount_point->string(), image.string()})) {
    ::rmdir(mount_point->c_str());
    return fail(texts::disk_image_not_attached);
  }

  bool copied = false;
  const auto bundle = *mount_point / bundle_name;
  if (is_real_folder(bundle))
    copied = run_tool(tools.ditto, {bundle.string(), (build_folder / bundle_name).string()});

  if (!run_tool(tools.hdiutil, {"detach", "-quiet", mount_point->string()})) {
    // The volume is still mounted there: the folder stays for the customer to eject.
    return fail(texts::disk_image_not_detached);
  }
  // rmdir, never a recursive delete: should anything still be mounted, it is left alone.
  ::rmdir(mount_point->c_str());
  if (!copied) return fail(texts::program_write_failed);
  return {};
}

}  // namespace quenlari
