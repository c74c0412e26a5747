#pragma once
// What an archive's central directory says of each entry, read directly. libzip hands names out
// only after rewriting them (a NUL byte becomes a space; an Info-ZIP Unicode Path field replaces
// the stored name) and does not look at a local header's signature, while the entry rules judge
// the stored name bytes and refuse an entry whose header is not there.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlari {

struct CentralEntry {
  std::string name;  // the stored bytes
  // The name of an Info-ZIP Unicode Path (0x7075) extra field, which libzip may show instead.
  std::optional<std::string> unicode_path;
  std::uint64_t local_header_offset = 0;
};

// Whether the end records (the end of central directory record and its Zip64 record) let the
// archive at `fd` be read at all: neither lists more than `max_entries` entries, and the
// directory lies within the file and is large enough for the entries it lists. Reads only the
// file's last 64 KiB and the Zip64 record, so an archive over the limit is refused before its
// directory is parsed; false here means read_central_directory would give nullopt as well.
bool end_records_within(int fd, std::uint64_t max_entries);

// The entries of the central directory of the archive open at `fd`, in its order; nullopt when
// the end record or the directory cannot be found or read, or it lists more than `max_entries`.
std::optional<std::vector<CentralEntry>> read_central_directory(int fd, std::uint64_t max_entries);

// Whether libzip's name for an entry is what libzip makes of this entry's stored name.
bool same_entry_name(const CentralEntry& entry, std::string_view libzip_name);

// Whether a local file header signature stands at the entry's recorded offset.
bool has_local_header(int fd, const CentralEntry& entry);

}  // namespace quenlari
