#include "api/json_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quenlari {
namespace {

using Json = nlohmann::json;

// ---- Numbers beyond the range of a double -------------------------------------------------
//
// nlohmann refuses the whole document when a number overflows a double, whatever key holds it.
// Such numbers are found first and handed to nlohmann as a float it can read ("0e0"); the
// builder then stores them as infinite. Numbers are counted in document order, which is the
// order of the builder's number callbacks for every document that parses.

struct Overflow {
  std::size_t ordinal;  // among all numbers of the document, from 0
  bool negative;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the number's leading significant digit (12.5 → 1, 0.03 → −2),
// saturated far beyond any double; nullopt when the number is zero or not a JSON number.
std::optional<std::int64_t> leading_exponent(std::string_view number) {
  constexpr std::int64_t cap = std::int64_t{1} << 40;
  std::size_t at = number.starts_with('-') ? 1 : 0;
  const std::size_t int_begin = at;
  while (at < number.size() && is_digit(number[at])) ++at;
  const std::string_view int_part = number.substr(int_begin, at - int_begin);
  if (int_part.empty() || (int_part.size() > 1 && int_part[0] == '0')) return std::nullopt;
  std::string_view frac_part;
  if (at < number.size() && number[at] == '.') {
    const std::size_t frac_begin = ++at;
    while (at < number.size() && is_digit(number[at])) ++at;
    frac_part = number.substr(frac_begin, at - frac_begin);
    if (frac_part.empty()) return std::nullopt;
  }
  std::int64_t exponent = 0;
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    bool minus = false;
    if (at < number.size() && (number[at] == '+' || number[at] == '-')) minus = number[at++] == '-';
    const std::size_t exp_begin = at;
    while (at < number.size() && is_digit(number[at])) {
      exponent = std::min(cap, exponent * 10 + (number[at] - '0'));
      ++at;
    }
    if (at == exp_begin) return std::nullopt;
    if (minus) exponent = -exponent;
  }
  if (at != number.size()) return std::nullopt;

  const auto int_significant = int_part.find_first_not_of('0');
  if (int_significant != std::string_view::npos) {
    return exponent + static_cast<std::int64_t>(int_part.size() - int_significant) - 1;
  }
  const auto frac_significant = frac_part.find_first_not_of('0');
  if (frac_significant == std::string_view::npos) return std::nullopt;  // zero
  return exponent - static_cast<std::int64_t>(frac_significant) - 1;
}

bool overflows_double(std::string_view number) {
  const auto exponent = leading_exponent(number);
  if (!exponent || *exponent < std::numeric_limits<double>::max_exponent10) return false;
  if (*exponent > std::numeric_limits<double>::max_exponent10 + 1) return true;
  // Near the edge: let the library round. Out of range this high up can only be an overflow.
#if defined(__cpp_lib_to_chars)
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  return error == std::errc::result_out_of_range;
#else
  // libc++ (macOS's) has no from_chars for double: strtod in the C locale reads JSON's numbers the
  // same way, whatever decimal point the user's locale has.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string text(number);
  errno = 0;
  ::strtod_l(text.c_str(), nullptr, c_locale);
  return errno == ERANGE;
#endif
}

// The document with every overflowing number replaced, and where those numbers stood.
std::pair<std::string, std::vector<Overflow>> tame_overflowing_numbers(std::string_view bytes) {
  std::string tamed;
  std::vector<Overflow> overflows;
  std::size_t copied = 0;
  std::size_t ordinal = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const char c = bytes[at];
    if (c == '"') {
      for (++at; at < bytes.size() && bytes[at] != '"'; ++at) {
        if (bytes[at] == '\\') ++at;
      }
      ++at;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++at;
      continue;
    }
    const std::size_t begin = at;
    while (at < bytes.size() && (is_digit(bytes[at]) || bytes[at] == '-' || bytes[at] == '+' || bytes[at] == '.' ||
                                 bytes[at] == 'e' || bytes[at] == 'E'))
      ++at;
    const std::string_view number = bytes.substr(begin, at - begin);
    if (overflows_double(number)) {
      tamed.append(bytes.substr(copied, begin - copied));
      tamed += "0e0";
      copied = at;
      overflows.push_back({ordinal, number.starts_with('-')});
    }
    ++ordinal;
  }
  if (!overflows.empty()) tamed.append(bytes.substr(copied));
  return {std::move(tamed), std::move(overflows)};
}

// ---- Building the value --------------------------------------------------------------------

// Builds the value on nlohmann's SAX interface, refusing what the DOM parser would let
// through: a repeated key and excessive nesting.
//
// A repeated key is refused in every object, whether or not a record knows the key: one
// rule for all keys, and the general value could not be built unambiguously otherwise.
class StrictBuilder {
 public:
  explicit StrictBuilder(std::vector<Overflow> overflows) : overflows_(std::move(overflows)) {}

  Json take() { return std::move(root_); }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return number(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return number(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return number(Json(value)); }
  bool string(Json::string_t& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }  // never produced by the JSON format

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // nlohmann hands over the key already unescaped, so "a" and "\u0061" meet here as equals.
  bool key(Json::string_t& name) {
    if (!unkept_.empty()) return unkept_.back().insert(std::move(name)).second;
    if (open_.back()->contains(name)) return false;
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Places a complete value (or a freshly opened container) and returns it.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = parent.get_ref<Json::object_t&>();
    return &members.emplace(std::move(key_), std::move(value)).first->second;
  }

  bool put(Json&& value) {
    if (unkept_.empty()) place(std::move(value));
    return true;
  }

  bool number(Json&& value) {
    const std::size_t ordinal = numbers_++;
    if (next_overflow_ < overflows_.size() && overflows_[next_overflow_].ordinal == ordinal) {
      const bool negative = overflows_[next_overflow_++].negative;
      const double infinity = std::numeric_limits<double>::infinity();
      return put(Json(negative ? -infinity : infinity));
    }
    return put(std::move(value));
  }

  bool open(Json&& container) {
    if (open_.size() + unkept_.size() >= max_json_nesting) return false;
    if (!unkept_.empty() || open_.size() >= max_json_depth) {
      // Too deep to keep: an empty container of the same kind stands at the first such level,
      // and below it only the keys of each object are remembered.
      if (unkept_.empty()) place(std::move(container));
      unkept_.emplace_back();
      return true;
    }
    // The parent never grows while a child is open, so the pointer stays valid.
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    if (!unkept_.empty()) {
      unkept_.pop_back();
    } else {
      open_.pop_back();
    }
    return true;
  }

  Json root_;
  std::vector<Json*> open_;
  std::vector<std::set<std::string>> unkept_;  // keys of the containers below max_json_depth
  Json::string_t key_;
  std::vector<Overflow> overflows_;
  std::size_t next_overflow_ = 0;
  std::size_t numbers_ = 0;
};

bool starts_with_bom(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF"); }

}  // namespace

std::optional<nlohmann::json> read_json(std::string_view bytes) {
  // nlohmann skips a byte-order mark silently and may take a NUL byte for the end of input.
  if (bytes.find('\0') != std::string_view::npos || starts_with_bom(bytes)) return std::nullopt;
  try {
    auto [tamed, overflows] = tame_overflowing_numbers(bytes);
    const std::string_view text = overflows.empty() ? bytes : std::string_view(tamed);
    StrictBuilder builder(std::move(overflows));
    const char* first = text.data();
    const char* last = first + text.size();
    if (!Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
      return std::nullopt;
    }
    return builder.take();
  } catch (const std::exception&) {
    return std::nullopt;  // out of memory building the value
  }
}

}  // namespace quenlari
