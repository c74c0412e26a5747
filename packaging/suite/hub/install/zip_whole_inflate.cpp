#include "install/zip_whole_inflate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "install/zip_handles.hpp"

namespace quenlari {

struct WholeInflater::Stream {
  z_stream z{};
  bool ready = false;
  Stream() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
  ~Stream() {
    if (ready) inflateEnd(&z);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
};

WholeInflater::WholeInflater(std::uint64_t limit) : limit_(limit) {}

WholeInflater::~WholeInflater() = default;

std::optional<std::string_view> WholeInflater::inflate(zip_t* archive, zip_uint64_t index, const zip_stat_t& info) {
  constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if ((info.valid & needed) != needed || info.comp_method != ZIP_CM_DEFLATE) return std::nullopt;
  if (info.size > limit_ || info.comp_size > limit_ || info.comp_size == 0) return std::nullopt;
  // zlib counts in 32 bits.
  constexpr auto most = std::uint64_t{std::numeric_limits<uInt>::max()} - 1;
  if (info.size > most || info.comp_size > most) return std::nullopt;
  const auto compressed_size = static_cast<std::size_t>(info.comp_size);
  const auto plain_size = static_cast<std::size_t>(info.size);
  try {
    if (!stream_) stream_ = std::make_unique<Stream>();
    if (compressed_.size() < compressed_size) compressed_.resize(compressed_size);
    // One byte more than declared: a stream that runs past the size is not a clean result.
    if (plain_.size() < plain_size + 1) plain_.resize(plain_size + 1);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!stream_->ready) return std::nullopt;

  // The raw stored bytes, through libzip, which knows where the entry's data begins.
  const ZipEntry raw(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!raw) return std::nullopt;
  std::size_t read = 0;
  while (read < compressed_size) {
    const zip_int64_t got = zip_fread(raw.get(), compressed_.data() + read, compressed_size - read);
    if (got <= 0) return std::nullopt;
    read += static_cast<std::size_t>(got);
  }

  // The streaming reader's own inflater, in one call: it decodes a stream the same way however
  // the stream is cut, so what it accepts here the streaming reader accepts too.
  z_stream& z = stream_->z;
  if (inflateReset(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(compressed_.data());
  z.avail_in = static_cast<uInt>(compressed_size);
  z.next_out = reinterpret_cast<Bytef*>(plain_.data());
  z.avail_out = static_cast<uInt>(plain_size + 1);
  if (::inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != plain_size) return std::nullopt;
  // The checksum is the same whoever computes it; libdeflate's is several times faster than zlib's.
  if (libdeflate_crc32(0, plain_.data(), plain_size) != info.crc) return std::nullopt;
  return std::string_view(plain_.data(), plain_size);
}

}  // namespace quenlari
