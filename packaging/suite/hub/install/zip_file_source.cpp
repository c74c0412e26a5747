#include "install/zip_file_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/unique_fd.hpp"

namespace quenlari {
namespace {

struct FileSource {
  FileSource(UniqueFd file, zip_uint64_t file_size) : fd(std::move(file)), size(file_size) { zip_error_init(&error); }
  ~FileSource() { zip_error_fini(&error); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  UniqueFd fd;
  zip_uint64_t size;
  zip_uint64_t offset = 0;
  std::vector<char> block;
  zip_uint64_t block_start = 0;
  zip_uint64_t block_length = 0;
  zip_error_t error;

  zip_int64_t fail(int code) {
    zip_error_set(&error, code, errno);
    return -1;
  }

  // One pread, resumed after an interruption; fewer bytes than asked only at the end of the file.
  zip_int64_t read_at(char* into, zip_uint64_t length, zip_uint64_t at) {
    ssize_t got = 0;
    do {
      got = ::pread(fd.get(), into, length, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail(ZIP_ER_READ);
    return got;
  }

  zip_int64_t read(char* into, zip_uint64_t length) {
    if (offset >= size) return 0;
    length = std::min(length, size - offset);
    if (offset < block_start || offset >= block_start + block_length) {
      if (length >= zip_read_block) {
        const zip_int64_t got = read_at(into, length, offset);
        if (got <= 0) return got < 0 ? got : fail(ZIP_ER_EOF);  // the file shrank
        offset += static_cast<zip_uint64_t>(got);
        return got;
      }
      const zip_int64_t got = read_at(block.data(), block.size(), offset);
      if (got <= 0) return got < 0 ? got : fail(ZIP_ER_EOF);
      block_start = offset;
      block_length = static_cast<zip_uint64_t>(got);
    }
    const zip_uint64_t served = std::min(length, block_start + block_length - offset);
    std::memcpy(into, block.data() + (offset - block_start), served);
    offset += served;
    return static_cast<zip_int64_t>(served);
  }
};

zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<FileSource*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->offset = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return source->read(static_cast<char*>(data), length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (length < sizeof(zip_stat_t)) return source->fail(ZIP_ER_INVAL);
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = source->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      delete source;
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to =
          zip_source_seek_compute_offset(source->offset, source->size, data, length, &source->error);
      if (to < 0) return -1;
      source->offset = static_cast<zip_uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source->offset);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      return source->fail(ZIP_ER_OPNOTSUPP);
  }
}

}  // namespace

zip_source_t* zip_file_source(int fd, zip_error_t* error) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  struct stat st{};
  if (!copy.valid() || ::fstat(copy.get(), &st) != 0 || st.st_size < 0) {
    zip_error_set(error, ZIP_ER_OPEN, errno);
    return nullptr;
  }
  // Everything is allocated here: the callback, called from C, must not throw.
  FileSource* state = nullptr;
  try {
    state = new FileSource(std::move(copy), static_cast<zip_uint64_t>(st.st_size));
    state->block.resize(zip_read_block);
  } catch (const std::bad_alloc&) {
    delete state;
    zip_error_set(error, ZIP_ER_MEMORY, 0);
    return nullptr;
  }
  zip_source_t* source = zip_source_function_create(callback, state, error);
  if (source == nullptr) delete state;
  return source;
}

}  // namespace quenlari
