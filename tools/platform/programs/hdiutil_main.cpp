// Stand-in for `hdiutil attach -readonly -nobrowse -quiet -mountpoint M IMAGE` and
// `hdiutil detach -quiet M`. The "image" is a ustar archive; attaching unpacks it into M.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "bundle_tools.hpp"
#include "tree.hpp"

namespace {

using quenlari::UniqueFd;
namespace bundle = quenlari::bundle;

// Marks M as a mount point of ours and remembers M's own mode. Detach refuses a folder
// without it, so a wrong path is never emptied.
constexpr const char* marker = ".quenlari-volume";

int fail(const std::string& reason) {
  std::fprintf(stderr, "hdiutil: %s\n", reason.c_str());
  return 1;
}

int attach(const char* mount_point, const char* image) {
  auto root = bundle::tree::open_folder(mount_point);
  if (!root) return fail(root.error());
  struct stat st{};
  if (::fstat(root->get(), &st) != 0) return fail("cannot examine the mount point");
  if (auto unpacked = bundle::unpack_tar(image, mount_point); !unpacked) return fail(unpacked.error());
  // A mounted volume shows the modes stored in the image. Read-only is shown on the mount
  // point itself: changing the modes inside would change them in every copy made from it.
  UniqueFd mark(::openat(root->get(), marker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444));
  const std::string mode = std::to_string(st.st_mode & 07777);
  if (!mark.valid() || !bundle::tree::write_all(mark.get(), mode) || !mark.close() ||
      ::fchmod(root->get(), st.st_mode & 07555) != 0) {
    (void)bundle::empty_folder(mount_point);
    return fail("cannot finish attaching");
  }
  return 0;
}

int detach(const char* mount_point) {
  auto root = bundle::tree::open_folder(mount_point);
  if (!root) return fail(root.error());
  UniqueFd mark(::openat(root->get(), marker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  if (!mark.valid() || ::fstat(mark.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(std::string("not an attached image: ") + mount_point);
  auto text = bundle::tree::read_all(mark.get(), 16);
  mark.close();
  unsigned long mode = 0755;
  try {
    if (text) mode = std::stoul(*text) & 07777;
  } catch (const std::exception&) {
  }
  if (auto emptied = bundle::empty_folder(mount_point); !emptied) return fail(emptied.error());
  if (::fchmod(root->get(), static_cast<mode_t>(mode)) != 0) return fail("cannot restore the mount point");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto arg = [&](int i) { return std::string_view(argv[i]); };
  if (argc == 8 && arg(1) == "attach" && arg(2) == "-readonly" && arg(3) == "-nobrowse" && arg(4) == "-quiet" &&
      arg(5) == "-mountpoint")
    return attach(argv[6], argv[7]);
  if (argc == 4 && arg(1) == "detach" && arg(2) == "-quiet") return detach(argv[3]);
  std::fputs(
      "usage: hdiutil attach -readonly -nobrowse -quiet -mountpoint MOUNTPOINT IMAGE\n"
      "       hdiutil detach -quiet MOUNTPOINT\n",
      stderr);
  return 2;
}
