#pragma once
// Deflated entries small enough to hold in memory are inflated in one call instead of being
// streamed through libzip's layers of sources and small buffers. The inflater is zlib, the one
// libzip streams with, so both ways judge every stream alike (a faster, more lenient inflater
// accepted streams zlib refuses). Only a clean result is used: an entry that does not inflate to
// exactly its declared size and CRC-32 is left to the streaming reader, whose verdict stands.
#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quenlari {

class WholeInflater {
 public:
  // Entries larger than `limit` bytes, compressed or plain, are never held.
  explicit WholeInflater(std::uint64_t limit);
  ~WholeInflater();
  WholeInflater(const WholeInflater&) = delete;
  WholeInflater& operator=(const WholeInflater&) = delete;

  // The plain bytes of entry `index` (described by `info`) when it is deflated, within the
  // limit, and inflates to exactly `info.size` bytes matching `info.crc`; nullopt otherwise.
  // The view lasts until the next call.
  std::optional<std::string_view> inflate(zip_t* archive, zip_uint64_t index, const zip_stat_t& info);

 private:
  struct Stream;
  std::uint64_t limit_;
  std::unique_ptr<Stream> stream_;
  std::vector<char> compressed_;
  std::vector<char> plain_;
};

}  // namespace quenlari
