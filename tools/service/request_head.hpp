#pragma once
// A request's head read again from the bytes as they arrived, since libmicrohttpd accepts framing
// that HTTP/1.1 (RFC 9112) says to refuse, and hides it: it cuts a header value at a NUL, joins
// obs-fold lines into the name, takes a bare LF as a line end and keeps whitespace before a colon
// in the name. It parses in place in its read buffer, so the head is still there when the headers
// are in, marked the way it leaves it: the request line's two spaces and each header's colon turned
// into NUL, each CRLF into two NULs (a bare LF into one), and the target decoded in place after
// its first NUL. Pure.
#include <cstddef>
#include <string>
#include <string_view>

namespace quenlari::service {

struct RequestLine {
  std::string method;
  std::string target;  // as sent, before any decoding
  std::string version;
};

struct HeadReading {
  RequestLine line;
  bool strict = false;  // every line ends in CRLF, names are tokens, values hold no control byte
};

// `head`: from the method to the end of the empty line, as libmicrohttpd leaves it; `target_at`:
// where the target starts in it; `target_prefix`: the target as it was before decoding, up to
// its first NUL.
HeadReading read_head(std::string_view head, std::size_t target_at, std::string_view target_prefix);

// The target's path (up to "?") with its %XX decoded, every byte as it comes out.
std::string decoded_path(std::string_view target);

}  // namespace quenlari::service
