#pragma once
// Deflated entries small enough to hold in memory are inflated in one call with libdeflate,
// about two and a half times zlib's speed on text, instead of being streamed through libzip's
// zlib. Only a clean result is used: an entry that does not inflate to exactly its declared
// size and CRC-32 is left to the streaming reader, whose verdict stands, so both ways judge
// every archive alike.
#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct libdeflate_decompressor;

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
  struct Free {
    void operator()(libdeflate_decompressor* decompressor) const;
  };
  std::uint64_t limit_;
  std::unique_ptr<libdeflate_decompressor, Free> decompressor_;
  std::vector<char> compressed_;
  std::vector<char> plain_;
};

}  // namespace quenlari
