#include "install/download/download.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/random.h>  // getentropy (macOS declares it only here)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "api/session_rules.hpp"
#include "install/activation.hpp"
#include "install/code_signature.hpp"
#include "install/leftovers.hpp"
#include "install/package_rules.hpp"
#include "install/program_layout.hpp"
#include "install/program_lock.hpp"
#include "install/remove_tree.hpp"
#include "install/unpack.hpp"
#include "platform/platform.hpp"
#include "platform/temporary_files.hpp"
#include "platform/unique_fd.hpp"

namespace quenlari {

namespace fs = std::filesystem;

namespace {

// Names tried for a new build folder before giving up; with 62^6 names a clash is rare.
constexpr int build_name_attempts = 64;

// The read buffer: the body arrives in TLS-record-sized pieces (4 KiB from some servers), which
// are gathered here and written and hashed a whole buffer at a time, not one system call each.
constexpr std::size_t read_buffer_size = 131072;

// SHA-256 fed chunk by chunk while the body streams in.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) context_.reset();
  }
  bool ready() const { return context_ != nullptr; }
  bool update(std::span<const std::byte> bytes) {
    return EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) == 1;
  }
  // 64 lower-case hexadecimal digits; empty when the digest cannot be finished.
  std::string finish_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * std::size_t{length});
    for (unsigned int i = 0; i < length; ++i) {
      text += hex[digest[i] >> 4];
      text += hex[digest[i] & 0x0f];
    }
    return text;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

// The downloaded package: a fresh private file in the program folder, gone when this ends.
class DownloadFile {
 public:
  static std::optional<DownloadFile> create(const fs::path& folder, std::string_view suffix) {
    auto file = platform::create_temporary_file(folder, download_temporary_prefix, suffix);
    if (!file) return std::nullopt;
    return DownloadFile(std::move(file->fd), std::move(file->path));
  }

  DownloadFile(DownloadFile&& other) noexcept
      : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, fs::path())) {}
  DownloadFile& operator=(DownloadFile&&) = delete;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile() {
    fd_.close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  const fs::path& path() const { return path_; }

  bool write_all(std::span<const std::byte> bytes) {
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    return platform::write_all(fd_.get(), std::string_view(data, bytes.size()));
  }

  bool close() { return fd_.close(); }

  void remove() {
    fd_.close();
    if (!path_.empty()) ::unlink(std::exchange(path_, fs::path()).c_str());
  }

 private:
  DownloadFile(UniqueFd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  fs::path path_;
};

// The new build folder: removed with everything in it unless the build was activated.
class NewBuildFolder {
 public:
  // `build-` and six random letters and digits, created exclusively in the program folder.
  static std::optional<NewBuildFolder> create(const fs::path& program_folder) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < build_name_attempts; ++attempt) {
      std::string name(build_prefix);
      while (name.size() < build_prefix.size() + 6) {
        std::array<unsigned char, 16> random{};
        if (::getentropy(random.data(), random.size()) != 0) return std::nullopt;
        for (unsigned char byte : random) {
          // 248 = 4 × 62: dropping the bytes above keeps every character equally likely.
          if (byte < 248 && name.size() < build_prefix.size() + 6) name += alphabet[byte % alphabet.size()];
        }
      }
      const fs::path path = program_folder / name;
      if (::mkdir(path.c_str(), 0777) == 0) return NewBuildFolder(std::move(name), path);
      if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
  }

  NewBuildFolder(NewBuildFolder&& other) noexcept
      : name_(std::move(other.name_)), path_(std::exchange(other.path_, fs::path())), keep_(other.keep_) {}
  NewBuildFolder& operator=(NewBuildFolder&&) = delete;
  NewBuildFolder(const NewBuildFolder&) = delete;
  NewBuildFolder& operator=(const NewBuildFolder&) = delete;
  ~NewBuildFolder() {
    if (!keep_ && !path_.empty()) remove_tree(path_);
  }

  const std::string& name() const { return name_; }
  const fs::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  NewBuildFolder(std::string name, fs::path path) : name_(std::move(name)), path_(std::move(path)) {}
  std::string name_;
  fs::path path_;
  bool keep_ = false;
};

// The receiving side of the package answer: judges the head, then takes the lock, makes the
// temporary file and writes, hashes and counts the body chunk by chunk. The first failure is
// kept and ends the transfer.
class Receiver {
 public:
  Receiver(const Package& package, fs::path program_folder, std::atomic<std::uint64_t>& progress,
           const PlatformTools& tools)
      : package_(package), folder_(std::move(program_folder)), progress_(progress), tools_(tools) {}

  DownloadSink sink() {
    return {[this](long status, DeclaredLength length) { return on_head(status, length); },
            [this](std::span<const std::byte> chunk) { return on_chunk(chunk); }};
  }

  const std::optional<ServiceText>& failure() const { return failure_; }
  std::uint64_t total() const { return total_; }
  Sha256& digest() { return digest_; }
  // Only after a complete body: the head that opened the file came first.
  DownloadFile& file() { return *file_; }  // NOLINT(bugprone-unchecked-optional-access)

  // Writes and hashes what the read buffer still holds, at the end of the body.
  bool flush() {
    const std::span<const std::byte> held(buffer_.data(), held_);
    held_ = 0;
    return store(held);
  }

 private:
  Flow stop(std::string_view text) {
    failure_ = ServiceText(text);
    return Flow::stop;
  }

  Flow on_head(long status, DeclaredLength length) {
    if (auto text = download_status_text(status)) return stop(*text);
    if (length.kind == DeclaredLength::Kind::malformed ||
        (length.kind == DeclaredLength::Kind::number && length.number != package_.size)) {
      return stop(texts::build_refused);
    }
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return stop(texts::program_write_failed);
    auto lock = lock_program(folder_);
    if (!lock) return stop(lock.error());
    lock_.emplace(*std::move(lock));
    // Under the lock, any temporary file, unrecorded build or mount folder here belongs to an
    // install or launch that was killed.
    reclaim_leftovers(folder_, tools_);
    auto file = DownloadFile::create(folder_, expected_suffix(package_.product));
    if (!file || !digest_.ready()) return stop(texts::program_write_failed);
    file_.emplace(*std::move(file));
    buffer_.resize(read_buffer_size);
    return Flow::proceed;
  }

  Flow on_chunk(std::span<const std::byte> piece) {
    total_ += piece.size();
    // Cut off at the first chunk that runs past the size; nothing of it is written.
    if (total_ > package_.size) return stop(texts::build_refused);
    while (!piece.empty()) {
      const std::size_t taken = std::min(piece.size(), buffer_.size() - held_);
      std::memcpy(buffer_.data() + held_, piece.data(), taken);
      held_ += taken;
      piece = piece.subspan(taken);
      if (held_ == buffer_.size() && !flush()) return stop(texts::program_write_failed);
    }
    // The count of bytes received, so a slow or stalled body still shows how far it came.
    progress_.store(total_, std::memory_order_relaxed);
    return Flow::proceed;
  }

  bool store(std::span<const std::byte> chunk) { return file_ && file_->write_all(chunk) && digest_.update(chunk); }

  const Package& package_;
  fs::path folder_;
  std::atomic<std::uint64_t>& progress_;
  const PlatformTools& tools_;
  // Declared before the file, so the lock is released after the file is gone.
  std::optional<ProgramLock> lock_;
  std::optional<DownloadFile> file_;
  std::vector<std::byte> buffer_;  // allocated once the body is about to arrive
  std::size_t held_ = 0;
  Sha256 digest_;
  std::uint64_t total_ = 0;
  std::optional<ServiceText> failure_;
};

}  // namespace

std::optional<std::string_view> download_status_text(long status) {
  switch (status) {
    case 200:
      return std::nullopt;
    case 401:
      return texts::expiry;
    case 403:
      return texts::subscription_required;
    case 404:
      return texts::build_unavailable;
    default:
      return texts::download_failed;
  }
}

Outcome<void> install_package(const Package& package, Client& client, const Saved& session,
                              std::atomic<std::uint64_t>& progress, const PlatformTools& tools) {
  // Checks before any traffic.
  auto folder = program_directory(package.product);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!package_well_formed(package)) return fail(texts::build_refused);
  // The token goes only to the client's origin, which the client has already held against the
  // built-in one, and only when it belongs there and has the service's form.
  if (session.origin != client.origin() || !token_has_form(session.token, client.token_prefix())) {
    return fail(texts::service_address_refused);
  }

  Receiver receiver(package, *folder, progress, tools);
  const auto end = download_stream(client, package.url, session.token, receiver.sink());
  if (const std::optional<ServiceText>& failure = receiver.failure()) return fail(*failure);
  if (!end) return std::unexpected(end.error());
  if (*end != DownloadEnd::complete) {
    assert(*end == DownloadEnd::broken);  // a stop always leaves a failure behind
    return fail(texts::download_interrupted);
  }
  if (!receiver.flush()) return fail(texts::program_write_failed);
  if (receiver.total() != package.size) return fail(texts::package_mismatch);
  if (receiver.digest().finish_hex() != package.sha256) return fail(texts::package_mismatch);
  if (!receiver.file().close()) return fail(texts::program_write_failed);

  auto build = NewBuildFolder::create(*folder);
  if (!build) return fail(texts::program_write_failed);
  if (auto unpacked =
          unpack_package(receiver.file().path(), build->path(), package, tools, PackageFile::release_as_read);
      !unpacked) {
    return unpacked;
  }
  // Not needed any more: gone now, its pages are never written back by the sync before the record.
  receiver.file().remove();
  const auto bundle = find_app_bundle(build->path(), package.product);
  if (!bundle) return fail(texts::build_refused);
  if (auto verified = verify_code_signature(*bundle, tools); !verified) return verified;
  if (auto activated = activate_build(*folder, package.product, build->name(), package.version); !activated) {
    return activated;
  }
  build->keep();
  return {};
}

}  // namespace quenlari
