#pragma once
// The archive file as libzip reads it. libzip's own file source reads through stdio in small
// pieces and seeks before most of them; this one reads with pread into one large block and
// serves libzip's small reads from it, and reads large requests (a stored entry's data) straight
// into the caller's buffer.
#include <zip.h>

namespace quenlari {

// How much is read at once for libzip's small reads.
inline constexpr zip_uint64_t zip_read_block = zip_uint64_t{1} << 20;

// A read-only, seekable libzip source over a close-on-exec duplicate of `fd` (the archive
// file, at its current size). Null when it cannot be set up; `error` then says why.
zip_source_t* zip_file_source(int fd, zip_error_t* error);

}  // namespace quenlari
