// Content-Length values from arbitrary bytes. The input is the values of one answer head, one a
// line (and, as a whole, one more value). A value reads as a number exactly when, blanks trimmed
// and one "+" dropped, it is nothing but digits whose value fits 64 bits; the number then renders
// back to those digits without their leading zeros. A head reads as a number only when every
// value does and all agree, as absent only without values, and as malformed otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/client/content_length.hpp"

namespace {

using quenlari::DeclaredLength;
using Kind = DeclaredLength::Kind;

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The digits a value stands for, leading zeros dropped ("0" for zero), written independently of
// the reader; nullopt when the value is not a plain run of digits.
std::optional<std::string> significant_digits(std::string_view value) {
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (const char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  const auto first = value.find_first_not_of('0');
  return first == std::string_view::npos ? std::string("0") : std::string(value.substr(first));
}

bool fits_64_bits(const std::string& digits) {
  const std::string max = "18446744073709551615";
  return digits.size() < max.size() || (digits.size() == max.size() && digits <= max);
}

// Checks one value on its own; returns what it reads as.
std::optional<std::uint64_t> check_value(std::string_view value) {
  using namespace quenlari;
  const auto number = parse_content_length(value);
  const auto digits = significant_digits(value);
  require(number.has_value() == (digits && fits_64_bits(*digits)));
  if (number) {
    require(std::to_string(*number) == *digits);
    require(parse_content_length(std::to_string(*number)) == number);
  }
  const std::string_view one[] = {value};
  const DeclaredLength expected = number ? DeclaredLength{Kind::number, *number} : DeclaredLength{Kind::malformed, 0};
  require(read_content_length(one) == expected);
  return number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenlari;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_value(input);

  std::vector<std::string_view> values;
  for (std::string_view rest = input; !rest.empty() && values.size() < 16;) {
    const auto newline = rest.find('\n');
    values.push_back(rest.substr(0, newline));
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }

  // The head, value by value: each step must agree with reading the values seen so far whole.
  DeclaredLength expected;
  DeclaredLength stepped;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto number = check_value(values[i]);
    if (!number)
      expected = {Kind::malformed, 0};
    else if (expected.kind == Kind::absent)
      expected = {Kind::number, *number};
    else if (expected.kind == Kind::number && expected.number != *number)
      expected = {Kind::malformed, 0};
    const DeclaredLength before = stepped;
    stepped = add_content_length(stepped, values[i]);
    require(stepped == expected);
    require(before.kind != Kind::malformed || stepped.kind == Kind::malformed);
    require(read_content_length(std::span(values).first(i + 1)) == expected);
  }
  require(read_content_length(values) == expected);
  require((expected.kind == Kind::absent) == values.empty());
  if (expected.kind != Kind::number) require(expected.number == 0);
  return 0;
}
