#include "account_rules.hpp"

#include <cstdint>

namespace quenlari::service {

namespace {

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool url_safe(char c) { return ascii_letter(c) || ascii_digit(c) || c == '-' || c == '_'; }

// One dot-separated SemVer identifier list: non-empty identifiers of [0-9A-Za-z-];
// numeric ones without leading zeros when `numeric_rule` holds (pre-release).
bool identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      if (!(ascii_letter(c) || ascii_digit(c) || c == '-')) return false;
      if (!ascii_digit(c)) all_digits = false;
    }
    if (numeric_rule && all_digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool numeric_part(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (!ascii_digit(c)) return false;
  }
  return part.size() == 1 || part[0] != '0';
}

}  // namespace

bool valid_login(std::string_view login) {
  if (login.size() < 3 || login.size() > 64) return false;
  if (!ascii_letter(login[0])) return false;
  for (char c : login) {
    if (!(ascii_letter(c) || ascii_digit(c) || c == '.' || c == '-' || c == '_')) return false;
  }
  return !login.starts_with("qn-") && !login.starts_with("suite-");
}

std::optional<std::size_t> code_points(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1Fu;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0Fu;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07u;
      minimum = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3Fu);
    }
    if (length > 1 && value < minimum) return std::nullopt;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    i += length;
    ++count;
  }
  return count;
}

bool valid_password(std::string_view password) {
  const auto count = code_points(password);
  return count && *count >= 12 && *count <= 256;
}

bool valid_token_form(std::string_view token, std::string_view prefix) {
  if (!token.starts_with(prefix) || token.size() != prefix.size() + 43) return false;
  for (char c : token.substr(prefix.size())) {
    if (!url_safe(c)) return false;
  }
  return true;
}

bool valid_request_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!(ascii_digit(c) || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool valid_semver(std::string_view version) {
  std::string_view core = version;
  std::string_view build;
  std::string_view pre;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    if (!identifiers(build, false)) return false;
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    if (!identifiers(pre, true)) return false;
  }
  const auto first = core.find('.');
  if (first == std::string_view::npos) return false;
  const auto second = core.find('.', first + 1);
  if (second == std::string_view::npos) return false;
  return numeric_part(core.substr(0, first)) && numeric_part(core.substr(first + 1, second - first - 1)) &&
         numeric_part(core.substr(second + 1));
}

std::string_view trim_ascii(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace quenlari::service
