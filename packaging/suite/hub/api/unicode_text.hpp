#pragma once
// Unicode rules on UTF-8 text, by ICU: white space trimming, code point counting and the full
// lower-case mapping.
//
// Ill-formed UTF-8 is read the way ICU reads it: each maximal ill-formed subsequence (a lone
// continuation byte, a truncated or overlong sequence, a surrogate, a value past U+10FFFF)
// stands for one U+FFFD. It is never white space, counts as one code point, and is kept
// byte for byte by the lower-case mapping.
#include <cstddef>
#include <string>
#include <string_view>

namespace quenlari {

// The text without the characters of the Unicode White_Space property at either end
// (SPACE, TAB, LF, NBSP, U+2000..U+200A, IDEOGRAPHIC SPACE, …). Zero-width characters such
// as U+200B and U+FEFF are not white space and stay.
std::string trim_unicode_space(std::string_view utf8);

// The number of code points (not bytes).
std::size_t count_code_points(std::string_view utf8);

// The full lower-case mapping of the root locale: one character may become several
// ("İ" → "i̇"), and no language's special rules apply.
std::string to_lower_full(std::string_view utf8);

}  // namespace quenlari
