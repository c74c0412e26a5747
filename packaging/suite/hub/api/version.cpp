#include "api/version.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quenlari {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// A numeric part: digits only, no leading zero, within 64 bits.
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Splits on '.'; every piece must be a non-empty run of identifier characters.
std::optional<std::vector<std::string_view>> split_identifiers(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto dot = text.find('.');
    const auto piece = text.substr(0, dot);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), is_identifier_char)) {
      return std::nullopt;
    }
    pieces.push_back(piece);
    if (dot == std::string_view::npos) {
      return pieces;
    }
    text.remove_prefix(dot + 1);
  }
}

std::weak_ordering compare_identifiers(const Identifier& a, const Identifier& b) {
  const auto* an = std::get_if<std::uint64_t>(&a);
  const auto* bn = std::get_if<std::uint64_t>(&b);
  if (an != nullptr && bn != nullptr) {
    return *an <=> *bn;
  }
  // Numeric identifiers have lower precedence than alphanumeric ones.
  if (an != nullptr) {
    return std::weak_ordering::less;
  }
  if (bn != nullptr) {
    return std::weak_ordering::greater;
  }
  // ASCII order; std::string compares as unsigned char, and identifiers are ASCII anyway.
  return std::get<std::string>(a).compare(std::get<std::string>(b)) <=> 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version version;

  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    const auto build = split_identifiers(text.substr(plus + 1));
    if (!build) {
      return std::nullopt;
    }
    version.build.assign(build->begin(), build->end());
    text = text.substr(0, plus);
  }

  // The first '-' ends the core: no core part contains one.
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    const auto pre = split_identifiers(text.substr(dash + 1));
    if (!pre) {
      return std::nullopt;
    }
    for (const auto piece : *pre) {
      if (all_digits(piece)) {
        const auto number = read_number(piece);
        if (!number) {
          return std::nullopt;
        }
        version.pre.emplace_back(*number);
      } else {
        version.pre.emplace_back(std::string(piece));
      }
    }
    text = text.substr(0, dash);
  }

  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return std::nullopt;  // not exactly three parts
    }
    const auto number = read_number(text.substr(0, dot));
    if (!number) {
      return std::nullopt;
    }
    *parts[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return version;
}

std::string to_string(const Version& version) {
  std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
  for (std::size_t i = 0; i < version.pre.size(); ++i) {
    text += i == 0 ? '-' : '.';
    std::visit([&text](const auto& id) { text += fmt::format("{}", id); }, version.pre[i]);
  }
  for (std::size_t i = 0; i < version.build.size(); ++i) {
    text += i == 0 ? '+' : '.';
    text += version.build[i];
  }
  return text;
}

std::weak_ordering precedence(const Version& a, const Version& b) {
  if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) {
    return c;
  }
  // A pre-release orders before the release itself.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  const auto common = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto c = compare_identifiers(a.pre[i], b.pre[i]); c != 0) {
      return c;
    }
  }
  return a.pre.size() <=> b.pre.size();
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  const auto p = precedence(a, b);
  if (p < 0) {
    return std::strong_ordering::less;
  }
  if (p > 0) {
    return std::strong_ordering::greater;
  }
  // Equal precedence means equal numbers and identical pre-release lists (numbers compare by
  // value and never carry leading zeros, texts by bytes), so only build metadata is left.
  // Identifier by identifier, then the shorter list first: vector's <=> would say the same, but
  // libc++ before 17 (in some Xcode versions) has none.
  const std::size_t common = std::min(a.build.size(), b.build.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto c = a.build[i].compare(b.build[i]) <=> 0; c != 0) return c;
  }
  return a.build.size() <=> b.build.size();
}

}  // namespace quenlari
