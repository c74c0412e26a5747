#include "request_log.hpp"

#include <fmt/format.h>

namespace quenlari::service {

std::string escaped_for_log(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0x0F]);
    }
  }
  return out;
}

std::string request_log_line(const RequestLine& line, int status) {
  const std::string method = escaped_for_log(line.method);
  return fmt::format("{} {} {} ({} {} {})\n", method, escaped_for_log(decoded_path(line.target)), status, method,
                     escaped_for_log(line.target), escaped_for_log(line.version));
}

}  // namespace quenlari::service
