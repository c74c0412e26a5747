#include "request_log.hpp"

#include <fmt/format.h>

namespace quenlari::service {

std::string escaped_for_log(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '%') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0x0F]);
    }
  }
  return out;
}

std::string request_log_line(std::string_view method, std::string_view path, int status) {
  return fmt::format("{} {} {}\n", escaped_for_log(method), escaped_for_log(path), status);
}

}  // namespace quenlari::service
