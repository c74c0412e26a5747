#include "api/unicode_text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cassert>
#include <cstdint>
#include <limits>

namespace quenlari {
namespace {

// ICU indexes UTF-8 with int32_t; the texts here are typed by a person or sent as short
// fields, far below that.
std::int32_t icu_length(std::string_view utf8) {
  assert(utf8.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(utf8.size());
}

bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

}  // namespace

std::string trim_unicode_space(std::string_view utf8) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::int32_t length = icu_length(utf8);

  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's macro steps the index inside its own conditions
    U8_NEXT(s, next, length, c);
    if (!is_white_space(c)) {
      break;
    }
    begin = next;
  }

  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(s, begin, previous, c);
    if (!is_white_space(c)) {
      break;
    }
    end = previous;
  }
  return std::string(utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::size_t count_code_points(std::string_view utf8) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::int32_t length = icu_length(utf8);
  std::size_t count = 0;
  for (std::int32_t i = 0; i < length; ++count) {
    UChar32 c = 0;
    // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's macro steps the index inside its own conditions
    U8_NEXT(s, i, length, c);
  }
  return count;
}

std::string to_lower_full(std::string_view utf8) {
  std::string lower;
  lower.reserve(utf8.size());
  icu::StringByteSink<std::string> sink(&lower);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), icu_length(utf8)), sink, nullptr, status);
  // Failure here means ICU could not allocate; the text unchanged is the least surprising answer.
  if (U_FAILURE(status)) {
    return std::string(utf8);
  }
  return lower;
}

}  // namespace quenlari
