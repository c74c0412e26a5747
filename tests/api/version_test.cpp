/*
 * Tests parse_version, to_string, precedence and compare_versions against tables and fixtures from
 * other semver projects under the test data directory, then against the hub's own cases.
 * read_table turns tab-separated files into rows of cells, and read_fixture reads one JavaScript
 * array per line through the small recursive reader read_js. Where a table's author gives a
 * verdict the hub disagrees with, hub-overrides.tsv supplies the hub's verdict, looked up per
 * string by hub_accepts. Loose decorations in fixtures must be refused by the parser and are
 * stripped by strip_loose before comparing. precedence ignores build metadata, and
 * compare_versions breaks its ties to make a total order.
 */
#include "api/version.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quenlari {
namespace {

// HUB_TEST_DATA_DIR must be defined when this file is compiled; every table and fixture path is
// built on it.
const std::string data_dir = std::string(HUB_TEST_DATA_DIR) + "/semver/";

// Lines of a table file, without comments and blank lines, split on tabs.
std::vector<std::vector<std::string>> read_table(const std::string& name) {
  // A missing file fails the current test through EXPECT instead of aborting it, and the
  // empty-rows check below then fails as well.
  std::ifstream in(data_dir + name);
  EXPECT_TRUE(in) << name;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Only a '#' in the first column marks a comment; a '#' later in a line stays part of its
    // cell.
    if (line.empty() || line.front() == '#') {
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream split(line);
    std::string cell;
    // Two tabs in a row give an empty cell, but a tab at the very end of a line yields no trailing
    // empty cell.
    while (std::getline(split, cell, '\t')) {
      cells.push_back(cell);
    }
    rows.push_back(cells);
  }
  EXPECT_FALSE(rows.empty()) << name;
  return rows;
}

// Always returns at least one piece: an empty text gives {""}, and "a < b" split on " < " gives
// {"a", "b"}. When nothing more is found, at is npos and substr takes the rest of the text.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    pieces.push_back(text.substr(start, at - start));
    if (at == std::string::npos) {
      return pieces;
    }
    start = at + separator.size();
  }
}

// The hub's own verdicts where a table's author thinks otherwise.
const std::map<std::string, bool>& overrides() {
  // Built once, on the first call; the first cell holds "valid" or another verdict word and the
  // second the string, and a later row for the same string replaces an earlier one.
  static const auto table = [] {
    std::map<std::string, bool> verdicts;
    for (const auto& row : read_table("hub-overrides.tsv")) {
      verdicts[row.at(1)] = row.at(0) == "valid";
    }
    return verdicts;
  }();
  return table;
}

bool hub_accepts(const std::string& text, bool author_says_valid) {
  const auto found = overrides().find(text);
  // Strings absent from the overrides keep the verdict the table's author gave.
  return found != overrides().end() ? found->second : author_says_valid;
}

// node-semver's loose decorations: white space, "=" and "v" before the version, white space after.
bool is_loose(const std::string& text) {
  // Looks only at the first and last character: "v1.2.3", "=1.2.3", " 1.2.3" and "1.2.3 " are
  // loose, while a tab at either end is not.
  return !text.empty() && (text.front() == 'v' || text.front() == '=' || text.front() == ' ' || text.back() == ' ');
}

std::string strip_loose(std::string text) {
  // Skips any run of spaces, '=' and 'v', so "= v1.2.3 " gives first 3 and last 7, and substr(3,
  // 5) yields "1.2.3". A text made only of these characters gives an empty string.
  const auto first = text.find_first_not_of(" =v");
  const auto last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
}

Version must_parse(const std::string& text) {
  const auto version = parse_version(text);
  // A failed parse is recorded, and the default Version lets the test go on to its later rows.
  EXPECT_TRUE(version) << text;
  return version.value_or(Version{});
}

std::string join(const std::vector<std::string>& pieces) {
  std::string text;
  for (const auto& piece : pieces) {
    text += (text.empty() ? "" : ".") + piece;
  }
  return text;
}

std::string pre_text(const Version& v) {
  std::vector<std::string> pieces;
  for (const auto& id : v.pre) {
    // Numeric identifiers are printed in decimal and text ones as they are, so {"alpha", 1}
    // becomes "alpha.1".
    pieces.push_back(std::holds_alternative<std::uint64_t>(id) ? std::to_string(std::get<std::uint64_t>(id))
                                                               : std::get<std::string>(id));
  }
  return join(pieces);
}

// Every accepted string is canonical, so printing gives back the same text.
void expect_verdict(const std::string& text, bool valid) {
  const auto version = parse_version(text);
  // Besides the verdict, an accepted string must print back to the same text.
  EXPECT_EQ(version.has_value(), valid) << '"' << text << '"';
  if (version) {
    EXPECT_EQ(to_string(*version), text);
  }
}

// --- The tables of others -------------------------------------------------------------------

TEST(VersionCorpus, SemverOrgValidAndInvalidStrings) {
  for (const auto& row : read_table("semver-org-regex101-cases.tsv")) {
    // Cell 0 holds the author's verdict word and cell 1 the version string.
    expect_verdict(row.at(1), hub_accepts(row.at(1), row.at(0) == "valid"));
  }
}

TEST(VersionCorpus, SemverTextExamplesAndChains) {
  for (const auto& row : read_table("semver-precedence.tsv")) {
    // Rows are "valid" strings, "chain" rows of versions in strictly increasing order, or "equal"
    // pairs of the same precedence; any other kind fails the test.
    if (row.at(0) == "valid") {
      expect_verdict(row.at(1), true);
    } else if (row.at(0) == "chain") {
      const auto chain = split(row.at(1), " < ");
      // Every pair i < j is checked, not only neighbours, so the whole chain must be ordered and
      // not just each step.
      for (std::size_t i = 0; i < chain.size(); ++i) {
        for (std::size_t j = i + 1; j < chain.size(); ++j) {
          const auto a = must_parse(chain[i]);
          const auto b = must_parse(chain[j]);
          EXPECT_TRUE(precedence(a, b) < 0) << chain[i] << " < " << chain[j];
          EXPECT_TRUE(compare_versions(a, b) < 0) << chain[i] << " < " << chain[j];
        }
      }
    } else if (row.at(0) == "equal") {
      const auto pair = split(row.at(1), " = ");
      const auto a = must_parse(pair.at(0));
      const auto b = must_parse(pair.at(1));
      EXPECT_TRUE(precedence(a, b) == 0) << row.at(1);
      // Relies on the table writing the version without build metadata on the right of each
      // "equal" row.
      EXPECT_TRUE(compare_versions(b, a) < 0) << "no build metadata orders first: " << row.at(1);
    } else {
      ADD_FAILURE() << "unknown row kind " << row.at(0);
    }
  }
}

TEST(VersionCorpus, DtolnayCases) {
  for (const auto& row : read_table("dtolnay-semver-cases.tsv")) {
    if (row.at(0) == "less") {
      const auto pair = split(row.at(1), " < ");
      EXPECT_TRUE(compare_versions(must_parse(pair.at(0)), must_parse(pair.at(1))) < 0) << row.at(1);
      continue;
    }
    std::string input = row.at(1);
    // The table spells out inputs that a cell cannot show plainly: a placeholder for the empty
    // string, "8\0" for an 8 followed by a NUL byte, and surrounding quotes to keep edge spaces.
    if (input == "(empty string)") {
      input.clear();
    } else if (input == "8\\0") {
      input = std::string("8\0", 2);
    } else if (input.size() >= 2 && input.front() == '"' && input.back() == '"') {
      input = input.substr(1, input.size() - 2);
    }
    expect_verdict(input, hub_accepts(input, row.at(0) == "valid"));
    // The note spells out the parts: "pre=a.b build=c" ("-" for none).
    if (const auto version = parse_version(input); version && row.size() > 2) {
      for (const auto& word : split(row.at(2), " ")) {
        if (word.starts_with("pre=")) {
          EXPECT_EQ(pre_text(*version), word == "pre=-" ? "" : word.substr(4)) << input;
        } else if (word.starts_with("build=")) {
          EXPECT_EQ(join(version->build), word == "build=-" ? "" : word.substr(6)) << input;
        }
      }
    }
  }
}

// A small reader for the node-semver fixture rows: arrays of quoted strings, numbers, true and
// objects, one row per line.
struct JsValue {
  // string, number and word use text; an array uses items; an object keeps its raw braces as text
  // without parsing inside.
  enum Kind { string, number, word, array, object } kind = word;
  std::string text;
  std::vector<JsValue> items;
};

JsValue read_js(const std::string& line, std::size_t& at) {
  // Spaces and commas between values are skipped here and again inside arrays, so ", " separators
  // need no other handling.
  while (at < line.size() && (line[at] == ' ' || line[at] == ',')) {
    ++at;
  }
  JsValue value;
  if (at >= line.size()) {
    ADD_FAILURE() << "unexpected end of row: " << line;
    return value;
  }
  const char c = line[at];
  if (c == '\'') {
    const auto end = line.find('\'', at + 1);
    value.kind = JsValue::string;
    value.text = line.substr(at + 1, end - at - 1);
    at = end + 1;
  } else if (c == '[') {
    value.kind = JsValue::array;
    ++at;
    while (true) {
      while (at < line.size() && (line[at] == ' ' || line[at] == ',')) {
        ++at;
      }
      if (at >= line.size() || line[at] == ']') {
        ++at;
        break;
      }
      value.items.push_back(read_js(line, at));
    }
  } else if (c == '{') {
    // An object is taken as the raw text up to the first '}' after its opening brace.
    const auto end = line.find('}', at);
    value.kind = JsValue::object;
    value.text = line.substr(at, end - at + 1);
    at = end + 1;
  } else {
    // A bare token runs to the next comma, closing bracket or space, and is a number when it
    // starts with a digit, so true is a word.
    const auto end = line.find_first_of(",] ", at);
    value.kind = (c >= '0' && c <= '9') ? JsValue::number : JsValue::word;
    value.text = line.substr(at, end - at);
    at = end;
  }
  return value;
}

std::vector<JsValue> read_fixture(const std::string& name) {
  std::ifstream in(data_dir + "node-semver/" + name);
  EXPECT_TRUE(in) << name;
  std::vector<JsValue> rows;
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(' ');
    // Only lines whose first non-space character is '[' are rows, so the JavaScript lines around
    // the array are skipped.
    if (first != std::string::npos && line[first] == '[') {
      std::size_t at = first;
      rows.push_back(read_js(line, at));
    }
  }
  EXPECT_FALSE(rows.empty()) << name;
  return rows;
}

TEST(VersionCorpus, NodeSemverValidVersions) {
  for (const auto& row : read_fixture("valid-versions.js")) {
    // Row layout: item 0 the version text, items 1 to 3 major, minor and patch, item 4 the
    // pre-release list, item 5 the build list.
    const auto& text = row.items.at(0).text;
    // A loose string must be refused outright, and none of its parts is checked.
    if (is_loose(text)) {
      EXPECT_FALSE(parse_version(text)) << text;
      continue;
    }
    const auto v = must_parse(text);
    EXPECT_EQ(to_string(v), text);
    EXPECT_EQ(std::to_string(v.major), row.items.at(1).text) << text;
    EXPECT_EQ(std::to_string(v.minor), row.items.at(2).text) << text;
    EXPECT_EQ(std::to_string(v.patch), row.items.at(3).text) << text;
    std::vector<Identifier> pre;
    for (const auto& id : row.items.at(4).items) {
      if (id.kind == JsValue::number) {
        // Unquoted numbers become numeric identifiers; quoted items stay text.
        pre.emplace_back(std::stoull(id.text));
      } else {
        pre.emplace_back(id.text);
      }
    }
    EXPECT_EQ(v.pre, pre) << text;
    std::vector<std::string> build;
    for (const auto& id : row.items.at(5).items) {
      build.push_back(id.text);
    }
    EXPECT_EQ(v.build, build) << text;
  }
}

TEST(VersionCorpus, NodeSemverComparisons) {
  // Each row: the first version orders after the second.
  for (const auto& row : read_fixture("comparisons.js")) {
    const auto& greater = row.items.at(0).text;
    const auto& less = row.items.at(1).text;
    for (const auto* text : {&greater, &less}) {
      // Each side must parse exactly when it carries no loose decoration; both are then compared
      // in stripped form.
      EXPECT_EQ(parse_version(*text).has_value(), !is_loose(*text)) << *text;
    }
    const auto a = must_parse(strip_loose(greater));
    const auto b = must_parse(strip_loose(less));
    EXPECT_TRUE(precedence(a, b) > 0) << greater << " > " << less;
    EXPECT_TRUE(compare_versions(a, b) > 0) << greater << " > " << less;
  }
}

TEST(VersionCorpus, NodeSemverEqualities) {
  for (const auto& row : read_fixture("equality.js")) {
    const auto& left = row.items.at(0).text;
    const auto& right = row.items.at(1).text;
    for (const auto* text : {&left, &right}) {
      EXPECT_EQ(parse_version(*text).has_value(), !is_loose(*text)) << *text;
    }
    const auto a = must_parse(strip_loose(left));
    const auto b = must_parse(strip_loose(right));
    EXPECT_TRUE(precedence(a, b) == 0) << left << " = " << right;
    // The total order separates them exactly when their build metadata differs.
    EXPECT_EQ(compare_versions(a, b) == 0, a.build == b.build) << left << " / " << right;
  }
}

// --- The hub's own cases ---------------------------------------------------------------------

TEST(ParseVersion, RefusesWhatStrictSemverRefuses) {
  // Covers edge white space of several kinds, empty identifiers, characters outside [0-9A-Za-z-],
  // leading zeros in numeric parts, missing or extra core parts, values above UINT64_MAX and
  // embedded NUL bytes.
  const std::string refused[] = {
      "v1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "1.2.3\n",
      "\t1.2.3",
      "1.2.3\xC2\xA0",  // NBSP
      "1.2.3-",
      "1.2.3+",
      "1.2.3-+b",
      "1.2.3-a..b",
      "1.2.3-a.",
      "1.2.3+.b",
      "1.2.3-a_b",
      "1.2.3-\xC3\xA9",
      "1.2.3+a+b",
      "1.2.3-01",
      "1.2.3-00",
      "00.1.2",
      "1.2",
      "1.2.3.4",
      "1..3",
      "1.2.",
      ".1.2.3",
      "",
      "-1.2.3",
      "+1.2.3",
      "1.2.-3",
      "1.2.+3",
      "1.2.3-a b",
      "18446744073709551616.0.0",
      "0.18446744073709551616.0",
      "0.0.18446744073709551616",
      "1.2.3-18446744073709551616",
      "1.2.3-a.99999999999999999999",
      std::string("1.2.3\0", 6),
      std::string("1.2.3-a\0b", 9),
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
}

TEST(ParseVersion, AcceptsTheLimits) {
  // The edges just inside the rules: UINT64_MAX in every numeric part, identifiers made only of
  // hyphens, and leading zeros in build metadata, where "01" is allowed while "-01" is refused.
  const std::string accepted[] = {
      "0.0.0",
      "18446744073709551615.18446744073709551615.18446744073709551615",
      "1.2.3-18446744073709551615",
      "1.2.3-18446744073709551616a",  // digits and a letter: text, not a number
      "1.2.3-0",
      "1.2.3--",
      "1.2.3--.-",
      "1.2.3-0a",
      "1.2.3+0000.00",
      "1.2.3+-",
  };
  for (const auto& text : accepted) {
    expect_verdict(text, true);
  }
  const auto v = must_parse("18446744073709551615.0.1-18446744073709551615.x+01.b");
  EXPECT_EQ(v.major, UINT64_MAX);
  // Build identifiers stay text, so "01" keeps its leading zero.
  EXPECT_EQ(v.pre, (std::vector<Identifier>{UINT64_MAX, std::string("x")}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"01", "b"}));
}

TEST(CompareVersions, UpdateDecisions) {
  EXPECT_TRUE(compare_versions(must_parse("2.0.0"), must_parse("1.9.10")) > 0);
  EXPECT_TRUE(compare_versions(must_parse("1.10.0"), must_parse("1.9.10")) > 0);
  EXPECT_FALSE(parse_version("1.9")) << "an incomplete version offers no update";
  EXPECT_TRUE(compare_versions(must_parse("1.2.3-rc.1+zzz"), must_parse("1.2.3")) < 0)
      << "build metadata never outweighs precedence";
}

TEST(CompareVersions, BuildMetadataBreaksTiesAsText) {
  // Strictly increasing: no metadata first, then identifier by identifier as ASCII text, a
  // prefix before its extensions.
  const std::vector<std::string> chain = {
      "1.0.0",    "1.0.0+0", "1.0.0+0.0", "1.0.0+0.a", "1.0.0+00", "1.0.0+1",
      "1.0.0+10", "1.0.0+9", "1.0.0+A",   "1.0.0+B.1", "1.0.0+a",  "1.0.0+a-b",
  };
  // Only neighbours are compared here; each pair shares precedence and differs by build metadata
  // alone.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const auto a = must_parse(chain[i]);
    const auto b = must_parse(chain[i + 1]);
    EXPECT_TRUE(precedence(a, b) == 0) << chain[i] << " / " << chain[i + 1];
    EXPECT_TRUE(compare_versions(a, b) < 0) << chain[i] << " < " << chain[i + 1];
  }
}

TEST(CompareVersions, IsATotalOrderConsistentWithPrecedence) {
  std::vector<Version> sample;
  for (const auto* text : {"0.0.0",
                           "0.0.1",
                           "0.1.0",
                           "1.0.0-0",
                           "1.0.0-1",
                           "1.0.0-10",
                           "1.0.0-9",
                           "1.0.0-A",
                           "1.0.0-a",
                           "1.0.0-a.1",
                           "1.0.0-a.b",
                           "1.0.0-a.0",
                           "1.0.0-a-",
                           "1.0.0-0.a",
                           "1.0.0-18446744073709551615",
                           "1.0.0",
                           "1.0.0+x",
                           "1.0.0+x.1",
                           "1.0.0+y",
                           "1.0.0-a+x",
                           "1.0.0-a+y",
                           "1.0.0-a",
                           "2.0.0+1",
                           "18446744073709551615.0.0",
                           "1.0.0-0a",
                           "1.0.0-alpha.beta",
                           "1.0.0-beta.11",
                           "1.0.0-beta.2"}) {
    sample.push_back(must_parse(text));
  }
  // For all 28 samples this checks 784 pairs and 21952 triples: zero exactly for equal versions,
  // antisymmetry, agreement with precedence wherever precedence decides, and transitivity.
  // "1.0.0-a" appears twice, so equal versions parsed separately are compared too.
  for (const auto& a : sample) {
    for (const auto& b : sample) {
      const auto ab = compare_versions(a, b);
      EXPECT_EQ(ab == 0, a == b) << to_string(a) << " / " << to_string(b);
      EXPECT_TRUE((ab < 0) == (compare_versions(b, a) > 0)) << to_string(a) << " / " << to_string(b);
      const auto p = precedence(a, b);
      EXPECT_TRUE(p == 0 || (p < 0) == (ab < 0)) << to_string(a) << " / " << to_string(b);
      for (const auto& c : sample) {
        if (ab < 0 && compare_versions(b, c) < 0) {
          EXPECT_TRUE(compare_versions(a, c) < 0) << to_string(a) << " < " << to_string(b) << " < " << to_string(c);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quenlari
