#include "install/zip_entries.hpp"

#include <unicode/uchar.h>

#include <array>
#include <string>

namespace quenlari::zip_rules {
namespace {

constexpr char32_t bad = 0xFFFFFFFF;

// Decodes the code point at `at` and advances past it; `bad` for an ill-formed sequence.
char32_t next_code_point(std::string_view bytes, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return bad;
  }
  if (bytes.size() - at < length) return bad;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char c = byte(at + i);
    if ((c & 0xC0u) != 0x80u) return bad;
    value = (value << 6) | (c & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return bad;
  at += length;
  return value;
}

bool is_refused_character(char32_t c) {
  switch (c) {
    case U'\\':
    case U':':
    case U'<':
    case U'>':
    case U'"':
    case U'|':
    case U'?':
    case U'*':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (next_code_point(bytes, at) == bad) return false;
  }
  return true;
}

bool has_reserved_stem(std::string_view component) {
  const std::string_view stem = component.substr(0, component.find('.'));
  // Drop trailing white space: remember where the last other character ends.
  std::size_t end = 0;
  for (std::size_t at = 0; at < stem.size();) {
    const char32_t c = next_code_point(stem, at);
    if (c == bad || !u_isUWhiteSpace(static_cast<UChar32>(c))) end = at;
  }
  std::string upper(stem.substr(0, end));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 6> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const auto device : devices) {
    if (upper == device) return true;
  }
  const std::string_view view = upper;
  if (!view.starts_with("COM") && !view.starts_with("LPT")) return false;
  const std::string_view digit = view.substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "¹" || digit == "²" || digit == "³";
}

bool is_acceptable_component(std::string_view component) {
  if (component.empty() || component.back() == '.' || component.back() == ' ') return false;
  for (std::size_t at = 0; at < component.size();) {
    const char32_t c = next_code_point(component, at);
    if (c == bad || is_refused_character(c)) return false;
  }
  return !has_reserved_stem(component);
}

std::optional<std::string_view> checked_entry_name(std::string_view raw_name) {
  if (!is_valid_utf8(raw_name)) return std::nullopt;
  std::string_view name = raw_name;
  if (name.ends_with('/')) name.remove_suffix(1);
  if (name.size() > max_name_length) return std::nullopt;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    if (!is_acceptable_component(name.substr(start, slash - start))) return std::nullopt;
    if (slash == std::string_view::npos) return name;
    start = slash + 1;
  }
}

bool is_resource_fork_entry(std::string_view checked_name) {
  return checked_name == "__MACOSX" || checked_name.starts_with("__MACOSX/");
}

std::uint32_t unix_mode(std::uint8_t creating_system, std::uint32_t external_attributes) {
  if (external_attributes == 0) return 0;
  if (creating_system == system_ms_dos) {
    std::uint32_t mode = (external_attributes & 0x10u) != 0 ? 040775u : 0100664u;
    if ((external_attributes & 0x01u) != 0) mode &= ~0222u;
    return mode;
  }
  return (external_attributes >> 16) & ~07000u;
}

bool is_extractable_kind(std::uint32_t mode) {
  const std::uint32_t kind = mode & 0170000u;
  return kind == 0 || kind == 0100000u || kind == 040000u;
}

bool is_executable(std::uint32_t mode) { return (mode & 0111u) != 0; }

}  // namespace quenlari::zip_rules
