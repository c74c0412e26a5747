#pragma once
// The rules every client input must pass before it reaches the store. Pure.
#include <cstddef>
#include <optional>
#include <string_view>

namespace quenlari::service {

// 3–64 bytes, an ASCII letter first, then letters, digits, ".", "-", "_"; not "qn-…" nor "suite-…".
bool valid_login(std::string_view login);

// Number of code points of well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
std::optional<std::size_t> code_points(std::string_view text);

// 12 to 256 code points of well-formed UTF-8.
bool valid_password(std::string_view password);

// The prefix followed by exactly 43 characters from A–Z, a–z, 0–9, "-" and "_".
bool valid_token_form(std::string_view token, std::string_view prefix);

// 32 lower-case hexadecimal digits.
bool valid_request_id(std::string_view id);

// A Semantic Versioning 2.0.0 version: three numeric parts without leading zeros,
// optional pre-release and build parts.
bool valid_semver(std::string_view version);

// ASCII white space removed from both ends.
std::string_view trim_ascii(std::string_view text);

}  // namespace quenlari::service
