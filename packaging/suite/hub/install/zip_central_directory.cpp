#include "install/zip_central_directory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace quenlari {
namespace {

constexpr std::size_t end_record_size = 22;
constexpr std::size_t max_comment = 0xFFFF;
constexpr std::size_t locator_size = 20;
constexpr std::size_t end_record64_size = 56;
constexpr std::size_t central_header_size = 46;
constexpr std::uint16_t zip64_field = 0x0001;
constexpr std::uint16_t unicode_path_field = 0x7075;
constexpr std::uint64_t overflowed = 0xFFFFFFFF;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  return value;
}

bool read_at(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The end of central directory record and, when a Zip64 locator stands before it, the Zip64
// record it points to (libzip takes that one's figures whenever it is there).
struct EndRecords {
  Directory classic;
  std::optional<Directory> zip64;  // none without a locator, or when its record is not there
};

bool overflows(const Directory& directory) {
  return directory.entries == 0xFFFF || directory.offset == 0xFFFFFFFF || directory.size == 0xFFFFFFFF;
}

// The last end record signature whose comment fits the file, with its Zip64 record.
std::optional<EndRecords> find_end_records(int fd, std::uint64_t file_size) {
  if (file_size < end_record_size) return std::nullopt;
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, end_record_size + max_comment);
  const std::uint64_t tail_start = file_size - tail_size;
  std::string tail;
  if (!read_at(fd, tail_start, static_cast<std::size_t>(tail_size), tail)) return std::nullopt;
  for (std::size_t at = tail.size() - end_record_size + 1; at-- > 0;) {
    if (tail.compare(at, 4, "PK\x05\x06") != 0) continue;
    if (at + end_record_size + little_endian(tail, at + 20, 2) > tail.size()) continue;
    EndRecords found{
        Directory{little_endian(tail, at + 10, 2), little_endian(tail, at + 16, 4), little_endian(tail, at + 12, 4)},
        std::nullopt};
    const std::uint64_t record_at = tail_start + at;
    std::string locator;
    if (record_at < locator_size || !read_at(fd, record_at - locator_size, locator_size, locator) ||
        locator.compare(0, 4, "PK\x06\x07") != 0)
      return found;
    std::string record;
    if (!read_at(fd, little_endian(locator, 8, 8), end_record64_size, record) ||
        record.compare(0, 4, "PK\x06\x06") != 0)
      return found;
    found.zip64 = Directory{little_endian(record, 32, 8), little_endian(record, 48, 8), little_endian(record, 40, 8)};
    return found;
  }
  return std::nullopt;
}

// The directory as read here: the classic record's figures unless they overflow, then the Zip64
// record's.
std::optional<Directory> find_directory(int fd, std::uint64_t file_size) {
  const auto records = find_end_records(fd, file_size);
  if (!records) return std::nullopt;
  if (!overflows(records->classic)) return records->classic;
  return records->zip64;
}

std::optional<std::uint64_t> size_of(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0 || info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// The data of the first extra field with this id.
std::optional<std::string_view> extra_field(std::string_view extra, std::uint16_t id) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const auto field = little_endian(extra, at, 2);
    const auto length = static_cast<std::size_t>(little_endian(extra, at + 2, 2));
    at += 4;
    if (length > extra.size() - at) break;
    if (field == id) return extra.substr(at, length);
    at += length;
  }
  return std::nullopt;
}

// The name in a Unicode Path field: after its version byte and the CRC-32 of the stored name.
std::optional<std::string> unicode_path_name(std::string_view extra) {
  const auto field = extra_field(extra, unicode_path_field);
  if (!field || field->size() < 5) return std::nullopt;
  return std::string(field->substr(5));
}

// The local header offset, from the Zip64 field when the classic one overflowed. That field
// holds, in order, whichever of uncompressed size, compressed size and offset overflowed.
std::optional<std::uint64_t> local_header_offset(std::string_view header, std::string_view extra) {
  const std::uint64_t offset = little_endian(header, 42, 4);
  if (offset != overflowed) return offset;
  const auto field = extra_field(extra, zip64_field);
  if (!field) return std::nullopt;
  std::size_t at = 0;
  if (little_endian(header, 24, 4) == overflowed) at += 8;
  if (little_endian(header, 20, 4) == overflowed) at += 8;
  if (field->size() < at + 8) return std::nullopt;
  return little_endian(*field, at, 8);
}

}  // namespace

bool end_records_within(int fd, std::uint64_t max_entries) {
  const auto file_size = size_of(fd);
  if (!file_size) return false;
  const auto records = find_end_records(fd, *file_size);
  if (!records) return false;
  // Neither end record may list more entries than allowed: this reader takes the classic figures
  // unless they overflow, libzip the Zip64 record's whenever there is one.
  if (!overflows(records->classic) && records->classic.entries > max_entries) return false;
  if (records->zip64 && records->zip64->entries > max_entries) return false;
  const auto directory = find_directory(fd, *file_size);
  // Where the directory lies and whether it can hold that many entries at all: each takes at
  // least a fixed-size header.
  return directory && directory->offset <= *file_size && directory->size <= *file_size - directory->offset &&
         directory->entries <= directory->size / central_header_size;
}

std::optional<std::vector<CentralEntry>> read_central_directory(int fd, std::uint64_t max_entries) {
  const auto size = size_of(fd);
  if (!size) return std::nullopt;
  const std::uint64_t file_size = *size;
  const auto directory = find_directory(fd, file_size);
  if (!directory || directory->entries > max_entries || directory->offset > file_size ||
      directory->size > file_size - directory->offset)
    return std::nullopt;

  std::vector<CentralEntry> entries;
  entries.reserve(static_cast<std::size_t>(directory->entries));
  const std::uint64_t end = directory->offset + directory->size;
  std::uint64_t at = directory->offset;
  std::string header;
  std::string variable;
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    if (end - at < central_header_size || !read_at(fd, at, central_header_size, header) ||
        header.compare(0, 4, "PK\x01\x02") != 0)
      return std::nullopt;
    const auto name_length = static_cast<std::size_t>(little_endian(header, 28, 2));
    const auto extra_length = static_cast<std::size_t>(little_endian(header, 30, 2));
    const auto comment_length = little_endian(header, 32, 2);
    at += central_header_size;
    if (end - at < name_length + extra_length + comment_length ||
        !read_at(fd, at, name_length + extra_length, variable))
      return std::nullopt;
    const std::string_view both = variable;
    const std::string_view extra = both.substr(name_length);
    const auto offset = local_header_offset(header, extra);
    if (!offset) return std::nullopt;
    entries.push_back(CentralEntry{std::string(both.substr(0, name_length)), unicode_path_name(extra), *offset});
    at += name_length + extra_length + comment_length;
  }
  return entries;
}

bool same_entry_name(const CentralEntry& entry, std::string_view libzip_name) {
  // libzip prefers a Unicode Path field's name to the stored one; the stored one is judged.
  if (entry.unicode_path && *entry.unicode_path == libzip_name) return true;
  if (entry.name.size() != libzip_name.size()) return false;
  for (std::size_t i = 0; i < entry.name.size(); ++i) {
    const char expected = entry.name[i] == '\0' ? ' ' : entry.name[i];
    if (libzip_name[i] != expected) return false;
  }
  return true;
}

bool has_local_header(int fd, const CentralEntry& entry) {
  std::string signature;
  return read_at(fd, entry.local_header_offset, 4, signature) && signature == "PK\x03\x04";
}

}  // namespace quenlari
