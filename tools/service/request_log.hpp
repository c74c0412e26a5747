#pragma once
// The request log on standard error: one "METHOD path status" line per answer. Scripts count
// these lines, so nothing a client sends may start a line of its own. Pure.
#include <string>
#include <string_view>

namespace quenlari::service {

// Bytes outside printable ASCII, the space and "%" itself written as %XX: a decoded "%0A" in a
// path stays on its line and the text maps back to exactly one path.
std::string escaped_for_log(std::string_view text);

// "METHOD path status\n", method and path escaped.
std::string request_log_line(std::string_view method, std::string_view path, int status);

}  // namespace quenlari::service
