#pragma once
// The strict general JSON reader every answer, built-in document and stored session goes through.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quenlari {

// The value is built this deep. Containers below it are still read (their syntax and repeated
// keys count) but kept empty: nothing a record reads lies that deep, and code that walks or
// copies the value recurses only this far.
inline constexpr std::size_t max_json_depth = 128;

// Containers nested deeper than this make a document unreadable. Reading itself never recurses,
// so the bound only keeps the bookkeeping of a hostile document small.
inline constexpr std::size_t max_json_nesting = 10000;

// The value of a UTF-8 JSON document, or nullopt when it is unreadable: a syntax error,
// invalid UTF-8, a NUL byte anywhere, a leading byte-order mark, anything but white space
// after the value, a key repeated in one object (compared after unescaping), or nesting
// deeper than max_json_nesting. Numbers keep nlohmann's kinds: number_unsigned and
// number_integer for 64-bit integers, number_float for everything else (larger integers
// included); a number beyond the range of a double reads as an infinite float, so that an
// unknown key holding one is skipped like any other while every integer field refuses it.
std::optional<nlohmann::json> read_json(std::string_view bytes);

}  // namespace quenlari
