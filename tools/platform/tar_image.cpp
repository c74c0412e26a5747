// The disk-image stand-in: a plain ustar archive, written and read here. Reading is the
// hostile side: the archive comes over the network, so nothing may land outside the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "bundle_tools.hpp"
#include "tree.hpp"

namespace quenlari::bundle {
namespace {

constexpr std::size_t block = 512;
using Header = std::array<char, block>;

void put_octal(Header& h, std::size_t offset, std::size_t width, std::uint64_t value) {
  // width - 1 octal digits and a terminating NUL
  for (std::size_t i = width - 1; i-- > 0;) {
    h[offset + i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  h[offset + width - 1] = '\0';
}

void put_text(Header& h, std::size_t offset, std::string_view text) {
  std::memcpy(h.data() + offset, text.data(), text.size());
}

unsigned checksum(const Header& h) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < block; ++i)
    sum += (i >= 148 && i < 156) ? unsigned{' '} : static_cast<unsigned char>(h[i]);
  return sum;
}

// Splits a long name into the prefix and name fields at a '/'.
Result<std::pair<std::string, std::string>> split_name(const std::string& full) {
  if (full.size() <= 100) return std::pair{std::string(), full};
  for (std::size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
    if (slash <= 155 && full.size() - slash - 1 <= 100 && slash + 1 < full.size())
      return std::pair{full.substr(0, slash), full.substr(slash + 1)};
  }
  return error("name too long for the image: " + full);
}

Result<Header> make_header(const std::string& name, char type, unsigned mode, std::uint64_t size,
                           const std::string& link) {
  Header h{};
  auto parts = split_name(name);
  if (!parts) return std::unexpected(parts.error());
  if (link.size() > 100) return error("link target too long for the image: " + name);
  if (size >= (std::uint64_t{1} << 33)) return error("file too large for the image: " + name);
  put_text(h, 0, parts->second);
  put_octal(h, 100, 8, mode);
  put_octal(h, 108, 8, 0);
  put_octal(h, 116, 8, 0);
  put_octal(h, 124, 12, size);
  put_octal(h, 136, 12, static_cast<std::uint64_t>(std::time(nullptr)));
  h[156] = type;
  put_text(h, 157, link);
  put_text(h, 257,
           std::string_view("ustar\0"
                            "00",
                            8));
  put_text(h, 345, parts->first);
  put_octal(h, 148, 7, checksum(h));
  h[155] = ' ';
  return h;
}

class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  Result<void> put(const char* data, std::size_t n) {
    buffer_.append(data, n);
    return buffer_.size() >= (1u << 20) ? flush() : Result<void>{};
  }
  Result<void> pad(std::uint64_t written) {
    const std::size_t rest = static_cast<std::size_t>((block - written % block) % block);
    buffer_.append(rest, '\0');
    return {};
  }
  Result<void> flush() {
    auto r = tree::write_all(fd_, buffer_);
    buffer_.clear();
    return r;
  }

 private:
  int fd_;
  std::string buffer_;
};

Result<void> write_entry(Writer& out, int root_fd, const std::string& prefix, const tree::Entry& e) {
  const std::string name = prefix + "/" + e.path;
  Result<Header> h = e.kind == tree::Kind::dir       ? make_header(name + "/", '5', e.mode, 0, "")
                     : e.kind == tree::Kind::symlink ? make_header(name, '2', 0777, 0, e.target)
                                                     : make_header(name, '0', e.mode, e.size, "");
  if (!h) return std::unexpected(h.error());
  if (auto r = out.put(h->data(), block); !r) return r;
  if (e.kind != tree::Kind::file) return {};
  auto fd = tree::open_beneath(root_fd, e.path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  std::vector<char> buffer(128 * 1024);
  std::uint64_t copied = 0;
  while (copied < e.size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), e.size - copied));
    const ssize_t n = ::read(fd->get(), buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error("cannot read " + e.path);
    if (n == 0) return error("file shrank while packing: " + e.path);
    if (auto r = out.put(buffer.data(), static_cast<std::size_t>(n)); !r) return r;
    copied += static_cast<std::uint64_t>(n);
  }
  return out.pad(copied);
}

// ---- reading ----

class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  // Reads exactly n bytes; false at a short read.
  Result<bool> read(char* data, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(fd_, data, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return os_error("cannot read the image");
      if (got == 0) return false;
      data += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

std::string field(const Header& h, std::size_t offset, std::size_t width) {
  const char* start = h.data() + offset;
  return std::string(start, strnlen(start, width));
}

Result<std::uint64_t> parse_octal(const Header& h, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  std::size_t i = offset;
  const std::size_t end = offset + width;
  while (i < end && h[i] == ' ') ++i;
  bool any = false;
  for (; i < end && h[i] >= '0' && h[i] <= '7'; ++i) {
    if (value >> 60) return error("number too large in the image");
    value = value * 8 + static_cast<std::uint64_t>(h[i] - '0');
    any = true;
  }
  for (; i < end; ++i)
    if (h[i] != ' ' && h[i] != '\0') return error("bad number in the image");
  if (!any) return error("bad number in the image");
  return value;
}

bool is_zero(const Header& h) {
  return std::all_of(h.begin(), h.end(), [](char c) { return c == '\0'; });
}

// Checks a name and gives it back without a trailing '/' and leading "./".
Result<std::string> clean_name(std::string name) {
  if (name.empty() || name.front() == '/') return error("absolute or empty name in the image: " + name);
  while (name.size() >= 2 && name.compare(0, 2, "./") == 0) name.erase(0, 2);
  if (!name.empty() && name.back() == '/') name.pop_back();
  if (name.size() > 4096) return error("name too long in the image");
  if (name.empty() || name == ".") return std::string();
  for (std::string_view part : tree::split_path(name))
    if (part.empty() || part == "." || part == "..") return error("unsafe name in the image: " + name);
  return name;
}

struct Extraction {
  int root_fd;
  std::vector<tree::Entry> made;                 // everything created, for the link check
  std::map<std::string, unsigned> folder_modes;  // applied once every entry is in
};

// Opens (creating when missing) the folder that will hold `rel`, never through a link.
Result<UniqueFd> open_parent(Extraction& x, const std::string& rel) {
  UniqueFd current(::fcntl(x.root_fd, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return os_error("cannot open the mount point");
  const std::string parent = tree::parent_of(rel);
  if (parent.empty()) return current;
  std::string sofar;
  for (std::string_view part_view : tree::split_path(parent)) {
    const std::string part(part_view);
    sofar = sofar.empty() ? part : sofar + "/" + part;
    if (::mkdirat(current.get(), part.c_str(), 0700) == 0) {
      x.folder_modes.emplace(sofar, 0755);
      x.made.push_back({sofar, tree::Kind::dir, 0755, 0, {}, {}});
    } else if (errno != EEXIST) {
      return os_error("cannot create " + sofar);
    }
    UniqueFd next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return error("path runs through a link or file: " + rel);
    current = std::move(next);
  }
  return current;
}

Result<void> extract_file(Extraction& x, Reader& in, int parent, const std::string& rel, unsigned mode,
                          std::uint64_t size) {
  const std::string leaf = rel.substr(rel.rfind('/') + 1);
  UniqueFd fd(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return os_error("cannot create " + rel);
  std::vector<char> buffer(128 * 1024);
  std::uint64_t left = size;
  while (left > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    auto ok = in.read(buffer.data(), n);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) return error("image ends inside " + rel);
    if (auto w = tree::write_all(fd.get(), std::string_view(buffer.data(), n)); !w) return w;
    left -= n;
  }
  const std::size_t pad = static_cast<std::size_t>((block - size % block) % block);
  if (pad > 0) {
    auto ok = in.read(buffer.data(), pad);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) return error("image ends inside " + rel);
  }
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0 || !fd.close()) return os_error("cannot write " + rel);
  x.made.push_back({rel, tree::Kind::file, mode, size, {}, {}});
  return {};
}

Result<void> extract_all(Extraction& x, int image_fd) {
  Reader in(image_fd);
  for (;;) {
    Header h{};
    auto ok = in.read(h.data(), block);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) return error("image ends without its closing block");
    if (is_zero(h)) return {};
    if (std::memcmp(h.data() + 257, "ustar", 5) != 0) return error("not a ustar image");
    auto sum = parse_octal(h, 148, 8);
    if (!sum || *sum != checksum(h)) return error("damaged header in the image");
    auto size = parse_octal(h, 124, 12);
    auto raw_mode = parse_octal(h, 100, 8);
    if (!size || !raw_mode) return error("damaged header in the image");
    const std::string prefix = field(h, 345, 155);
    const std::string name_field = field(h, 0, 100);
    auto name = clean_name(prefix.empty() ? name_field : prefix + "/" + name_field);
    if (!name) return std::unexpected(name.error());
    const unsigned mode = static_cast<unsigned>(*raw_mode & 0777);  // no set-id or sticky bits
    const char type = h[156];
    if (type != '0' && type != '\0' && *size != 0) return error("unexpected data in the image: " + *name);

    if (name->empty()) {  // the "./" entry: the mount point itself
      if (type != '5') return error("unsafe name in the image");
      continue;
    }
    auto parent = open_parent(x, *name);
    if (!parent) return std::unexpected(parent.error());
    const std::string leaf = name->substr(name->rfind('/') + 1);
    if (type == '5') {
      if (::mkdirat(parent->get(), leaf.c_str(), 0700) != 0) {
        struct stat st{};
        if (errno != EEXIST || ::fstatat(parent->get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode))
          return os_error("cannot create " + *name);
      } else {
        x.made.push_back({*name, tree::Kind::dir, mode, 0, {}, {}});
      }
      x.folder_modes[*name] = mode;
    } else if (type == '0' || type == '\0') {
      if (auto r = extract_file(x, in, parent->get(), *name, mode, *size); !r) return r;
    } else if (type == '2') {
      tree::Entry link{*name, tree::Kind::symlink, 0, 0, field(h, 157, 100), {}};
      if (link.target.empty() || link.target.front() == '/') return error("link leads out of the image: " + *name);
      if (::symlinkat(link.target.c_str(), parent->get(), leaf.c_str()) != 0)
        return os_error("cannot create " + *name);
      x.made.push_back(std::move(link));
    } else {
      return error(std::string("entry kind '") + type + "' not allowed in the image: " + *name);
    }
  }
}

Result<void> finish(Extraction& x) {
  std::sort(x.made.begin(), x.made.end(), [](const tree::Entry& a, const tree::Entry& b) { return a.path < b.path; });
  for (const tree::Entry& e : x.made)
    if (e.kind == tree::Kind::symlink && !tree::link_stays_inside(x.made, e))
      return error("link leads out of the image: " + e.path);
  // Deepest folders first, so a read-only folder is closed only after what it holds.
  for (auto it = x.folder_modes.rbegin(); it != x.folder_modes.rend(); ++it) {
    auto fd = tree::open_beneath(x.root_fd, it->first, O_RDONLY | O_DIRECTORY);
    if (!fd || ::fchmod(fd->get(), static_cast<mode_t>(it->second)) != 0)
      return os_error("cannot set the mode of " + it->first);
  }
  return {};
}

}  // namespace

Result<void> pack_tar(const std::filesystem::path& bundle, const std::filesystem::path& out_file) {
  auto root = tree::scan_root(bundle);
  if (!root) return std::unexpected(root.error());
  UniqueFd out(::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out.valid()) return os_error("cannot create " + out_file.string());
  Writer writer(out.get());
  const std::string prefix = bundle.filename().string();
  auto top = make_header(prefix + "/", '5', root->mode, 0, "");
  if (!top) return std::unexpected(top.error());
  if (auto r = writer.put(top->data(), block); !r) return r;
  for (const tree::Entry& e : root->entries)
    if (auto r = write_entry(writer, root->fd.get(), prefix, e); !r) return r;
  const std::string end(2 * block, '\0');
  if (auto r = writer.put(end.data(), end.size()); !r) return r;
  if (auto r = writer.flush(); !r) return r;
  if (!out.close()) return os_error("cannot write " + out_file.string());
  return {};
}

Result<void> unpack_tar(const std::filesystem::path& image, const std::filesystem::path& into) {
  auto root = tree::open_folder(into);
  if (!root) return std::unexpected(root.error());
  auto names = tree::list_names(root->get());
  if (!names) return std::unexpected(names.error());
  if (!names->empty()) return error("not empty: " + into.string());
  UniqueFd in(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return os_error("cannot open " + image.string());

  Extraction x{root->get(), {}, {}};
  auto done = extract_all(x, in.get());
  if (done) done = finish(x);
  if (!done) {
    (void)tree::remove_contents(root->get());
    return done;
  }
  return {};
}

}  // namespace quenlari::bundle
