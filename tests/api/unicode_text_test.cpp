#include "api/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quenlari {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(TrimUnicodeSpace, RemovesWhiteSpaceOfEveryKindAtBothEnds) {
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n\v\f", ""},
      {"  код-123  ", "код-123"},
      {"\xC2\xA0"
       "abc"
       "\xC2\xA0",
       "abc"},  // NO-BREAK SPACE
      {"\xE3\x80\x80"
       "Фото"
       "\xE3\x80\x80",
       "Фото"},  // IDEOGRAPHIC SPACE
      {"\xE2\x80\x83\xE2\x80\xAF"
       "x"
       "\xE2\x80\xA8",
       "x"},  // EM SPACE, NARROW NBSP, LINE SEPARATOR
      {"\xC2\x85"
       "x"
       "\xE1\x9A\x80",
       "x"},               // NEXT LINE, OGHAM SPACE MARK
      {" a  b ", "a  b"},  // inner space stays
      {"a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      // Not White_Space: ZERO WIDTH SPACE, BYTE ORDER MARK, MONGOLIAN VOWEL SEPARATOR.
      {"\xE2\x80\x8B"
       "x"
       "\xEF\xBB\xBF",
       "\xE2\x80\x8B"
       "x"
       "\xEF\xBB\xBF"},
      {"\xE1\xA0\x8E"
       "x",
       "\xE1\xA0\x8E"
       "x"},
      // Ill-formed bytes are not white space and stop the trim; the spaces beyond them stay.
      {" \xFF x \x80 ", "\xFF x \x80"},
      {"\xC2 ", "\xC2"},  // a truncated sequence is not eaten with the space after it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode_space(c.input), c.expected) << '"' << c.input << '"';
  }
}

TEST(CountCodePoints, CountsCharactersNotBytes) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"пароль", 6},  // 12 bytes
      {"пароль-пароль", 13},
      {"\xF0\x9F\x98\x80", 1},  // one emoji, 4 bytes
      {"e\xCC\x81", 2},         // e + combining acute: two code points
      {std::string("a\0b", 3), 3},
      // Each maximal ill-formed subsequence counts as one, like the U+FFFD that replaces it.
      {"\xFF", 1},
      {"\x80\x80", 2},  // two lone continuation bytes
      {"\xE2\x82", 1},  // truncated three-byte sequence
      {"\xE2\x82"
       "a",
       2},
      {"\xC0\xAF", 2},          // overlong: neither byte can start a sequence
      {"\xED\xA0\x80", 3},      // a surrogate, refused byte by byte
      {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
  };
  for (const auto& [input, count] : cases) {
    EXPECT_EQ(count_code_points(input), count) << '"' << input << '"';
  }
}

TEST(CountCodePoints, MeasuresThePasswordLimits) {
  std::string eleven;
  std::string twelve_cyrillic;
  std::string two_five_seven;
  for (int i = 0; i < 11; ++i) eleven += "я";
  for (int i = 0; i < 12; ++i) twelve_cyrillic += "ж";
  for (int i = 0; i < 257; ++i) two_five_seven += "\xE3\x80\x80";
  EXPECT_EQ(count_code_points(eleven), 11u);
  EXPECT_EQ(twelve_cyrillic.size(), 24u);
  EXPECT_EQ(count_code_points(twelve_cyrillic), 12u);
  EXPECT_EQ(count_code_points(two_five_seven), 257u);
}

TEST(ToLowerFull, AppliesTheFullMappingOfTheRootLocale) {
  const Case cases[] = {
      {"", ""},
      {"ФОТО", "фото"},
      {"Quenlari Фото photo", "quenlari фото photo"},
      {"ЁЛКА", "ёлка"},
      {"İ", "i\xCC\x87"},             // one letter becomes two code points
      {"I", "i"},                     // root, not Turkish: no dotless ı
      {"ΟΔΟΣ ΣΑ", "οδο\xCF\x82 σα"},  // final sigma ς at a word's end, σ elsewhere
      {"Σ", "σ"},
      {"ẞ", "ß"},
      {"ǅ", "ǆ"},                                    // title-case digraph
      {"Ⅻ", "ⅻ"},                                    // roman numeral
      {"ÀB\xF0\x90\x90\x80", "àb\xF0\x90\x90\xA8"},  // Deseret, outside the BMP
      {"123 -_.", "123 -_."},
      // Ill-formed bytes are kept as they are; letters around them still change.
      {"A\xFF"
       "B\x80",
       "a\xFF"
       "b\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_full(c.input), c.expected) << '"' << c.input << '"';
  }
}

}  // namespace
}  // namespace quenlari
