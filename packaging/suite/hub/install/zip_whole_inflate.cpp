#include "install/zip_whole_inflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <new>

#include "install/zip_handles.hpp"

namespace quenlari {
void WholeInflater::Free::operator()(libdeflate_decompressor* decompressor) const {
  libdeflate_free_decompressor(decompressor);
}

WholeInflater::WholeInflater(std::uint64_t limit) : limit_(limit), decompressor_(libdeflate_alloc_decompressor()) {}

WholeInflater::~WholeInflater() = default;

std::optional<std::string_view> WholeInflater::inflate(zip_t* archive, zip_uint64_t index, const zip_stat_t& info) {
  constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if (!decompressor_ || (info.valid & needed) != needed || info.comp_method != ZIP_CM_DEFLATE) return std::nullopt;
  if (info.size > limit_ || info.comp_size > limit_ || info.comp_size == 0) return std::nullopt;
  const auto compressed_size = static_cast<std::size_t>(info.comp_size);
  const auto plain_size = static_cast<std::size_t>(info.size);
  try {
    if (compressed_.size() < compressed_size) compressed_.resize(compressed_size);
    // One byte more than declared: a stream that runs past the size is not a clean result.
    if (plain_.size() < plain_size + 1) plain_.resize(plain_size + 1);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }

  // The raw stored bytes, through libzip, which knows where the entry's data begins.
  const ZipEntry raw(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!raw) return std::nullopt;
  std::size_t read = 0;
  while (read < compressed_size) {
    const zip_int64_t got = zip_fread(raw.get(), compressed_.data() + read, compressed_size - read);
    if (got <= 0) return std::nullopt;
    read += static_cast<std::size_t>(got);
  }

  std::size_t produced = 0;
  if (libdeflate_deflate_decompress(decompressor_.get(), compressed_.data(), compressed_size, plain_.data(),
                                    plain_size + 1, &produced) != LIBDEFLATE_SUCCESS ||
      produced != plain_size) {
    return std::nullopt;
  }
  if (libdeflate_crc32(0, plain_.data(), produced) != info.crc) return std::nullopt;
  return std::string_view(plain_.data(), produced);
}

}  // namespace quenlari
