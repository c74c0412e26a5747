#pragma once
// The Content-Length of an answer head, read strictly: the agent frames the body by it, and the
// package download compares it with the size the package record promises before any byte.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quenlari {

// What the answer head says about the body length.
struct DeclaredLength {
  enum class Kind {
    absent,     // no Content-Length: the caller enforces the size while reading
    number,     // the value, read as an optional "+" and decimal digits
    malformed,  // anything else; also a repeated header with a different value, and a head
                // the agent itself refused after the status line (curl refuses an empty,
                // negative or non-numeric Content-Length before showing it)
  };
  Kind kind = Kind::absent;
  std::uint64_t number = 0;  // meaningful for Kind::number
  bool operator==(const DeclaredLength&) const = default;
};

// One field value, without the name: an optional "+" and decimal digits that fit 64 bits, with
// surrounding blanks (spaces, tabs) allowed; nullopt for anything else.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The verdict once one more Content-Length value of the same head has been seen; `so_far` is
// absent before the first. Two values that disagree leave no way to tell which one frames the
// body, so they are malformed, and stay so.
DeclaredLength add_content_length(DeclaredLength so_far, std::string_view value);

// The verdict on every Content-Length value of one head, in the order they came.
DeclaredLength read_content_length(std::span<const std::string_view> values);

}  // namespace quenlari
