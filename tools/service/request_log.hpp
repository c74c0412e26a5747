#pragma once
// The request log on standard error: one line per answer, "METHOD path status (request line)",
// the path as the service read it and the request line exactly as it came, before any decoding.
// Scripts count these lines, so nothing a client sends may start a line of its own. Pure.
#include <string>
#include <string_view>

#include "request_head.hpp"

namespace quenlari::service {

// Bytes outside printable ASCII (the space included) and the backslash written as \xHH: a decoded
// "%0A" stays on its line and the text maps back to exactly one byte string.
std::string escaped_for_log(std::string_view text);

// "GET /v2/catalog%00 404 (GET /v2/catalog%2500 HTTP/1.1)\n", each part escaped.
std::string request_log_line(const RequestLine& line, int status);

}  // namespace quenlari::service
