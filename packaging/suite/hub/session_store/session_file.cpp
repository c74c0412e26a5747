#include "session_store/session_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/durable.hpp"
#include "platform/platform.hpp"
#include "platform/temporary_files.hpp"
#include "platform/unique_fd.hpp"
#include "session_store/private_folder.hpp"

namespace quenlari {
namespace {

constexpr const char* file_name = "session.json";
constexpr std::string_view temporary_prefix = ".session.json.";

bool is_real_folder(const std::filesystem::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Up to `limit` bytes; nullopt when reading fails.
std::optional<std::string> read_up_to(int fd, std::size_t limit) {
  std::string bytes(limit, '\0');
  std::size_t total = 0;
  while (total < limit) {
    ssize_t got = ::read(fd, bytes.data() + total, limit - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  bytes.resize(total);
  return bytes;
}

// Removes the temporary file unless it has been renamed into place.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::optional<Saved> read_session_folder(const std::filesystem::path& folder) {
  if (!is_real_folder(folder)) return std::nullopt;
  const std::filesystem::path file = folder / file_name;
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  // O_NONBLOCK: should a FIFO be swapped in after the look above, the open must not hang the
  // interface thread; the checks on the open file then turn it away.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0077) != 0 || st.st_size < 0 ||
      static_cast<std::uintmax_t>(st.st_size) > max_session_file_size)
    return std::nullopt;

  // One byte more than allowed shows a file that grew after the check.
  auto bytes = read_up_to(fd.get(), max_session_file_size + 1);
  if (!bytes || bytes->size() > max_session_file_size) return std::nullopt;
  return read_saved(*bytes);
}

std::expected<void, std::string> write_session_folder(const std::filesystem::path& folder, const Saved& saved) {
  const auto mode = make_private_folder(folder);
  if (!mode) return std::unexpected(mode.error());
  if ((*mode & 0077) != 0) return std::unexpected("Session directory is accessible to other users");

  auto file = platform::create_temporary_file(folder, temporary_prefix);
  if (!file) return std::unexpected(os_error("Cannot create a temporary session file", file.error()));
  TempFileGuard guard(file->path);

  if (!platform::write_all(file->fd.get(), write_saved(saved)))
    return std::unexpected(os_error("Cannot write the session file", errno));
  if (!platform::full_sync(file->fd.get())) return std::unexpected(os_error("Cannot sync the session file", errno));
  if (!file->fd.close()) return std::unexpected(os_error("Cannot close the session file", errno));
  const std::filesystem::path target = folder / file_name;
  if (::rename(file->path.c_str(), target.c_str()) != 0)
    return std::unexpected(os_error("Cannot move the session file into place", errno));
  guard.keep();
  // The rename itself is kept only once the folder is synced.
  if (!platform::sync_folder(folder)) return std::unexpected(os_error("Cannot sync the session folder", errno));
  return {};
}

void remove_stale_temporary_files(const std::filesystem::path& folder) {
  platform::remove_files_named(
      folder, [](std::string_view name) { return platform::is_mkstemp_name(name, temporary_prefix); });
}

std::expected<void, std::string> remove_session_file(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / file_name;
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(os_error("Cannot remove the session file", errno));
  return {};
}

}  // namespace quenlari
