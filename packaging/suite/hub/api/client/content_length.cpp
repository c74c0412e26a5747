/*
 * Reads Content-Length strictly: one value becomes a 64-bit number or nothing, and a head's values
 * are folded one by one into a verdict of absent, number or malformed. read_content_length folds a
 * whole list through add_content_length, which calls parse_content_length on each value.
 */
#include "api/client/content_length.hpp"

#include <limits>

namespace quenlari {
namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  value = trim_blanks(value);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This keeps number * 10 + digit within 64 bits. With max ending ...615, number
    // 1844674407370955161 takes digit 5 and gives max, but digit 6 is refused.
    if (number > (max - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

DeclaredLength add_content_length(DeclaredLength so_far, std::string_view value) {
  using Kind = DeclaredLength::Kind;
  const auto number = parse_content_length(value);
  if (so_far.kind == Kind::absent)
    return number ? DeclaredLength{Kind::number, *number} : DeclaredLength{Kind::malformed, 0};
  // A repeat such as "5" then " 5" keeps the number 5. An unreadable value, a different value or
  // an earlier malformed verdict all give malformed.
  if (!number || so_far.kind != Kind::number || so_far.number != *number) return DeclaredLength{Kind::malformed, 0};
  return so_far;
}

DeclaredLength read_content_length(std::span<const std::string_view> values) {
  DeclaredLength length;
  for (const auto value : values) length = add_content_length(length, value);
  return length;
}

}  // namespace quenlari
