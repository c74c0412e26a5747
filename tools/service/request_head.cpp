#include "request_head.hpp"

#include <cctype>
#include <cstring>

namespace quenlari::service {

namespace {

bool token_byte(unsigned char c) {
  return std::isalnum(c) != 0 || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool field_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

// Where "\0HTTP/1.x\0" starts at or after `from`, or npos.
std::size_t version_at(std::string_view head, std::size_t from) {
  constexpr std::string_view name = "HTTP/1.";
  for (std::size_t at = head.find('\0', from); at != std::string_view::npos; at = head.find('\0', at + 1)) {
    if (at + 10 <= head.size() && head.substr(at + 1, name.size()) == name &&
        std::isdigit(static_cast<unsigned char>(head[at + 8])) != 0 && head[at + 9] == '\0') {
      return at;
    }
  }
  return std::string_view::npos;
}

// The header lines from `at` to the end: each "name\0 value\0\0", then the empty line "\0\0".
bool strict_fields(std::string_view head, std::size_t at) {
  while (true) {
    if (head.size() - at == 2 && head[at] == '\0' && head[at + 1] == '\0') return true;
    const std::size_t name = at;
    while (at < head.size() && token_byte(static_cast<unsigned char>(head[at]))) ++at;
    if (at == name || at >= head.size() || head[at] != '\0') return false;  // whitespace before ':', fold
    ++at;
    while (at < head.size() && head[at] != '\0') {
      if (!field_byte(static_cast<unsigned char>(head[at]))) return false;  // CR, other control bytes
      ++at;
    }
    if (at + 1 >= head.size() || head[at + 1] != '\0') return false;  // bare LF, or a NUL in the value
    at += 2;
  }
}

}  // namespace

HeadReading read_head(std::string_view head, std::size_t target_at, std::string_view target_prefix) {
  HeadReading reading;
  if (target_at == 0 || target_at > head.size()) return reading;
  reading.line.method = std::string(head.substr(0, target_at - 1));
  const std::size_t version = version_at(head, std::min(head.size(), target_at + target_prefix.size()));
  reading.line.target = std::string(target_prefix);
  if (version == std::string_view::npos) return reading;
  const std::size_t rest = target_at + target_prefix.size();
  if (version > rest) reading.line.target += head.substr(rest, version - rest);
  reading.line.version = std::string(head.substr(version + 1, 8));
  bool strict = head[target_at - 1] == '\0' && version + 11 <= head.size() && head[version + 10] == '\0';
  for (const char c : reading.line.method) strict = strict && token_byte(static_cast<unsigned char>(c));
  for (const char c : reading.line.target) strict = strict && static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
  reading.strict = strict && strict_fields(head, version + 11);
  return reading;
}

std::string decoded_path(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(target[i + 2])) != 0) {
      out.push_back(static_cast<char>(std::stoi(std::string(target.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(target[i]);
    }
  }
  return out;
}

}  // namespace quenlari::service
