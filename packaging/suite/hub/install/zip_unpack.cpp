#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "install/confined_folder.hpp"
#include "install/program_layout.hpp"
#include "install/unpack.hpp"
#include "install/zip_entries.hpp"
#include "install/zip_file_source.hpp"
#include "install/zip_handles.hpp"
#include "install/zip_whole_inflate.hpp"
#include "install/zip_central_directory.hpp"
#include "platform/durable.hpp"
#include "platform/platform.hpp"

namespace quenlari {
namespace {

// Large reads: a stored entry goes from the file to this buffer to its new file, nothing more.
constexpr std::size_t copy_buffer_size = std::size_t{1} << 20;

Outcome<void> refused() { return fail(texts::build_refused); }
Outcome<void> write_failed() { return fail(texts::program_write_failed); }

// libzip over the archive file (zip_file_source: large pread blocks instead of stdio's small
// seeks and reads); nullopt means the archive could not be read, a null pointer inside means
// the source could not be set up.
std::optional<ZipArchive> open_archive(int fd) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_file_source(fd, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return ZipArchive();
  }
  // No ZIP_CHECKCONS: it refuses repeated names when opening, and a repeated name must fail
  // later, when its second file is created. The entries are judged one by one below.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return std::nullopt;
  }
  return ZipArchive(archive);
}

enum class Copy { complete, wrong_size, failed };

// Streams the entry into the file, reading at most one byte more than declared. The data only
// counts once libzip has reported the entry's end: that is where it checks the CRC-32.
Copy copy_entry(zip_file_t* entry, int fd, std::uint64_t size, std::vector<char>& buffer) {
  std::uint64_t copied = 0;
  while (copied <= size) {
    const auto wanted = std::min<std::uint64_t>(buffer.size(), size + 1 - copied);
    const zip_int64_t got = zip_fread(entry, buffer.data(), wanted);
    if (got == 0) break;
    if (got < 0) {
      // At the end of a stored entry libzip compares the length with the declared size itself
      // (after the CRC-32 matched): that is a wrong size, not a read error.
      if (zip_error_code_zip(zip_file_get_error(entry)) == ZIP_ER_INCONS && copied != size) return Copy::wrong_size;
      return Copy::failed;
    }
    const auto length = static_cast<std::uint64_t>(got);
    const std::uint64_t room = size - std::min(copied, size);  // never write past the declared size
    const auto put = static_cast<std::size_t>(std::min(length, room));
    if (!platform::write_all(fd, std::string_view(buffer.data(), put))) return Copy::failed;
    copied += length;
  }
  return copied == size ? Copy::complete : Copy::wrong_size;
}

enum class Raw { copied, stream, failed };

// A stored entry's bytes copied raw (libzip leaves their CRC-32 to its streaming reader) and
// checked here: `copied` when exactly `info.size` bytes arrived and match `info.crc`, which the
// streaming reader, fed the same bytes, would accept too. Anything else empties the file again for
// the streaming reader, whose verdict stands (`stream`); `failed` when it cannot be emptied.
Raw copy_stored(zip_t* archive, zip_uint64_t index, const zip_stat_t& info, std::uint64_t limit, int fd,
                std::vector<char>& buffer) {
  constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if ((info.valid & needed) != needed || info.comp_method != ZIP_CM_STORE || info.comp_size != info.size ||
      info.size > limit)
    return Raw::stream;
  const ZipEntry raw(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!raw) return Raw::stream;
  std::uint32_t crc = 0;
  std::uint64_t copied = 0;
  bool clean = true;
  while (clean) {
    const zip_int64_t got = zip_fread(raw.get(), buffer.data(), buffer.size());
    if (got <= 0) {
      clean = got == 0;
      break;
    }
    const auto length = static_cast<std::size_t>(got);
    copied += length;
    crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, buffer.data(), length));
    clean = copied <= info.size && platform::write_all(fd, std::string_view(buffer.data(), length));
  }
  if (clean && copied == info.size && crc == info.crc) return Raw::copied;
  if (copied == 0) return Raw::stream;
  return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 ? Raw::stream : Raw::failed;
}

}  // namespace

Outcome<void> unpack_zip(const std::filesystem::path& archive_path, const std::filesystem::path& build_folder,
                         std::uint64_t inflate_in_memory_up_to, PackageFile file_use) {
  const bool release = file_use == PackageFile::release_as_read;
  const UniqueFd file(::open(archive_path.c_str(), (release ? O_RDWR : O_RDONLY) | O_CLOEXEC));
  if (!file.valid()) return write_failed();
  // The end records first: a package that lists too many entries is refused before libzip
  // reads its whole central directory into memory.
  if (!end_records_within(file.get(), zip_rules::max_entries)) return refused();
  auto opened = open_archive(file.get());
  if (!opened) return refused();
  if (!*opened) return write_failed();
  zip_t* const archive = opened->get();

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > zip_rules::max_entries) return refused();
  // The stored names and header offsets, read straight from the central directory (see
  // zip_central_directory.hpp); both readings must list the same entries. This also refuses an
  // empty file, which libzip opens as a new, empty archive.
  const auto central = read_central_directory(file.get(), zip_rules::max_entries);
  if (!central || central->size() != static_cast<std::uint64_t>(count)) return refused();
  if (count == 0) return {};
  // Where each entry's reading starts at the earliest: the lowest local header offset of it and
  // every entry after it. Everything below is read by earlier entries only (the directory and end
  // records were read when opening).
  std::vector<std::uint64_t> read_from;
  std::uint64_t released = 0;
  if (release) {
    read_from.resize(central->size());
    std::uint64_t lowest = UINT64_MAX;
    for (std::size_t i = central->size(); i-- > 0;)
      read_from[i] = lowest = std::min(lowest, (*central)[i].local_header_offset);
  }

  std::optional<ConfinedFolder> target;
  WholeInflater inflater(inflate_in_memory_up_to);
  std::vector<char> buffer;
  std::uint64_t budget = zip_rules::size_budget;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    const CentralEntry& listed = (*central)[index];
    // Released in steps of a read block or more, not a system call per small entry.
    if (release && read_from[index] >= released + zip_read_block) {
      platform::release_range(file.get(), released, read_from[index]);
      released = read_from[index];
    }
    const ZipEntry entry(zip_fopen_index(archive, index, 0));
    if (!entry || !has_local_header(file.get(), listed)) return refused();

    const char* libzip_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (libzip_name == nullptr || !same_entry_name(listed, libzip_name)) return refused();
    const auto name = zip_rules::checked_entry_name(listed.name);
    if (!name) return refused();

    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive, index, 0, &info) != 0 || (info.valid & ZIP_STAT_SIZE) == 0 ||
        (info.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0)
      return refused();
    // libzip reports an encryption method exactly when bit 0 of the entry's flags is set.
    if (info.encryption_method != ZIP_EM_NONE) return refused();

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return refused();
    const std::uint32_t mode = zip_rules::unix_mode(system, attributes);
    if (!zip_rules::is_extractable_kind(mode)) return refused();

    if (zip_rules::is_resource_fork_entry(*name)) continue;

    if (!target) {
      target = ConfinedFolder::open(build_folder);
      if (!target) return write_failed();
    }
    if (listed.name.ends_with('/')) {
      if (!target->make_folders(*name)) return write_failed();
      continue;
    }

    const std::uint64_t size = info.size;
    if (size > budget) return refused();
    budget -= size;

    UniqueFd out = target->create_file(*name);
    if (!out.valid()) return write_failed();
    if (buffer.empty()) buffer.resize(copy_buffer_size);
    if (const auto plain = inflater.inflate(archive, index, info)) {
      if (!platform::write_all(out.get(), *plain)) return write_failed();
    } else if (const Raw raw = copy_stored(archive, index, info, inflate_in_memory_up_to, out.get(), buffer);
               raw != Raw::copied) {
      if (raw == Raw::failed) return write_failed();
      switch (copy_entry(entry.get(), out.get(), size, buffer)) {
        case Copy::complete:
          break;
        case Copy::wrong_size:
          return refused();
        case Copy::failed:
          return write_failed();
      }
    }
    if (zip_rules::is_executable(mode) && ::fchmod(out.get(), 0755) != 0) return write_failed();
    // The build is synced before it is recorded; its writing starts now, while unpacking goes on.
    platform::start_writeback(out.get());
    if (!out.close()) return write_failed();
  }
  return {};
}

}  // namespace quenlari
