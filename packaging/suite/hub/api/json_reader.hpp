#pragma once
// The strict general JSON reader every answer, built-in document and stored session goes through.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quenlari {

// Containers nested deeper than this make a document unreadable, so hostile input cannot
// exhaust memory or the stack of code that walks the value.
inline constexpr std::size_t max_json_depth = 128;

// The value of a UTF-8 JSON document, or nullopt when it is unreadable: a syntax error,
// invalid UTF-8, a NUL byte anywhere, a leading byte-order mark, anything but white space
// after the value, a key repeated in one object (compared after unescaping), or nesting
// deeper than max_json_depth. Numbers keep nlohmann's kinds: number_unsigned and
// number_integer for 64-bit integers, number_float for everything else (larger integers
// included).
std::optional<nlohmann::json> read_json(std::string_view bytes);

}  // namespace quenlari
