// The strict reader against JSONTestSuite: what every parser must accept or refuse, and the
// hub's own verdict on the documents the suite leaves to each parser.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "api/json_reader.hpp"
#include "api/records.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;

const fs::path corpus_dir = fs::path(HUB_TEST_DATA_DIR "/json");

// The path is glued together at compile time from the build's data-folder macro. The suite's two
// folders, test_parsing and test_transform, sit beneath it.
std::string read_file(const fs::path& path) {
  // The file is opened in binary mode so CR, NUL, byte-order marks and invalid UTF-8 reach the
  // reader unchanged. If opening fails, EXPECT_TRUE records the failure and the function returns
  // an empty string.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// File names in `folder` that start with `prefix`, sorted.
std::vector<std::string> files(std::string_view folder, std::string_view prefix = "") {
  std::vector<std::string> names;
  // directory_iterator yields entries in no set order, hence the sort below. The sorted order is
  // also what lets callers use binary_search on the result.
  for (const auto& entry : fs::directory_iterator(corpus_dir / folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // An empty list means a wrong folder or prefix. Without this check, every loop over the names
  // would pass with nothing tested.
  EXPECT_FALSE(names.empty()) << folder << "/" << prefix;
  return names;
}

// Which 64-bit integer fields take the single number of a `[number]` document that reads.
enum class Fits { not_a_number, neither, i64_only, u64_only, both };

// GoogleTest finds PrintTo through argument-dependent lookup and uses it to print Fits in failure
// messages. The array is indexed by enumerator value, so it must stay in the enum's declaration
// order.
void PrintTo(Fits fits, std::ostream* out) {
  constexpr std::string_view names[] = {"not a number", "neither", "i64 only", "u64 only", "both"};
  *out << names[static_cast<int>(fits)];
}

// One table row. `reads` is the expected outcome of read_json, and `why` appears only in failure
// messages. Leaving `fits` at not_a_number skips the integer-field probe, which suits rows that
// are not a single number.
struct Verdict {
  std::string_view file;
  bool reads;
  std::string_view why;
  Fits fits = Fits::not_a_number;
};

// The documents JSONTestSuite leaves to the parser ("i_"), and the documents whose value it
// leaves open (test_transform). Every file of the two groups has exactly one row.
const std::vector<Verdict> implementation_defined = {
    {"i_number_double_huge_neg_exp.json", true, "underflows to 0.0, a float", Fits::neither},
    {"i_number_huge_exp.json", true, "overflows to infinity, a float", Fits::neither},
    {"i_number_neg_int_huge_exp.json", true, "overflows to infinity, a float", Fits::neither},
    {"i_number_pos_double_huge_exp.json", true, "overflows to infinity, a float", Fits::neither},
    {"i_number_real_neg_overflow.json", true, "overflows to infinity, a float", Fits::neither},
    {"i_number_real_pos_overflow.json", true, "overflows to infinity, a float", Fits::neither},
    {"i_number_real_underflow.json", true, "underflows to 0.0, a float", Fits::neither},
    {"i_number_too_big_neg_int.json", true, "integer beyond 64 bits is a float", Fits::neither},
    {"i_number_too_big_pos_int.json", true, "integer beyond 64 bits is a float", Fits::neither},
    {"i_number_very_big_negative_int.json", true, "integer beyond 64 bits is a float", Fits::neither},
    {"i_object_key_lone_2nd_surrogate.json", false, "lone surrogate escape in a key"},
    {"i_string_1st_surrogate_but_2nd_missing.json", false, "lone surrogate escape"},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", false, "high surrogate without low"},
    {"i_string_UTF-16LE_with_BOM.json", false, "not UTF-8 (UTF-16 with byte-order mark)"},
    {"i_string_UTF-8_invalid_sequence.json", false, "invalid UTF-8"},
    {"i_string_UTF8_surrogate_U+D800.json", false, "surrogate encoded in UTF-8"},
    {"i_string_incomplete_surrogate_and_escape_valid.json", false, "lone surrogate escape"},
    {"i_string_incomplete_surrogate_pair.json", false, "lone surrogate escape"},
    {"i_string_incomplete_surrogates_escape_valid.json", false, "two high surrogates"},
    {"i_string_invalid_lonely_surrogate.json", false, "lone surrogate escape"},
    {"i_string_invalid_surrogate.json", false, "lone surrogate escape"},
    {"i_string_invalid_utf-8.json", false, "invalid UTF-8"},
    {"i_string_inverted_surrogates_U+1D11E.json", false, "low surrogate before high"},
    {"i_string_iso_latin_1.json", false, "Latin-1, invalid UTF-8"},
    {"i_string_lone_second_surrogate.json", false, "lone surrogate escape"},
    {"i_string_lone_utf8_continuation_byte.json", false, "invalid UTF-8"},
    {"i_string_not_in_unicode_range.json", false, "UTF-8 beyond U+10FFFF"},
    {"i_string_overlong_sequence_2_bytes.json", false, "overlong UTF-8"},
    {"i_string_overlong_sequence_6_bytes.json", false, "overlong UTF-8"},
    {"i_string_overlong_sequence_6_bytes_null.json", false, "overlong UTF-8"},
    {"i_string_truncated-utf-8.json", false, "truncated UTF-8"},
    {"i_string_utf16BE_no_BOM.json", false, "not UTF-8 (NUL bytes)"},
    {"i_string_utf16LE_no_BOM.json", false, "not UTF-8 (NUL bytes)"},
    {"i_structure_500_nested_arrays.json", true, "within max_json_nesting"},
    {"i_structure_UTF-8_BOM_empty_object.json", false, "byte-order mark"},
};

// The empty prefix passed for this table means every file in test_transform must have a row here.
const std::vector<Verdict> transforms = {
    {"number_-9223372036854775808.json", true, "smallest i64", Fits::i64_only},
    {"number_-9223372036854775809.json", true, "below i64, a float", Fits::neither},
    {"number_1.0.json", true, "a fraction is a float", Fits::neither},
    {"number_1.000000000000000005.json", true, "a fraction is a float", Fits::neither},
    {"number_1000000000000000.json", true, "plain integer", Fits::both},
    {"number_10000000000000000999.json", true, "beyond i64, within u64", Fits::u64_only},
    {"number_1e-999.json", true, "underflows to 0.0, a float", Fits::neither},
    {"number_1e6.json", true, "an exponent is a float", Fits::neither},
    {"number_9223372036854775807.json", true, "largest i64", Fits::both},
    {"number_9223372036854775808.json", true, "beyond i64, within u64", Fits::u64_only},
    {"object_key_nfc_nfd.json", true, "keys compared as bytes: NFC and NFD differ"},
    {"object_key_nfd_nfc.json", true, "keys compared as bytes: NFC and NFD differ"},
    {"object_same_key_different_values.json", false, "repeated key"},
    {"object_same_key_same_value.json", false, "repeated key"},
    {"object_same_key_unclear_values.json", false, "repeated key"},
    {"string_1_escaped_invalid_codepoint.json", false, "lone surrogate escape"},
    {"string_1_invalid_codepoint.json", false, "surrogate encoded in UTF-8"},
    {"string_2_escaped_invalid_codepoints.json", false, "lone surrogate escapes"},
    {"string_2_invalid_codepoints.json", false, "surrogates encoded in UTF-8"},
    {"string_3_escaped_invalid_codepoints.json", false, "lone surrogate escapes"},
    {"string_3_invalid_codepoints.json", false, "surrogates encoded in UTF-8"},
    {"string_with_escaped_NULL.json", true, "\\u0000 is a valid escape; a raw NUL is not"},
};

// The number between the brackets of a `[number]` document.
std::string_view single_number(std::string_view document) {
  // The number is taken between the first '[' and the last ']'. For "[1e6]", open is 0 and close
  // is 4, so substr(1, 3) gives "1e6". Any white space inside the brackets is kept and passed on
  // to fits_of.
  const auto open = document.find('[');
  const auto close = document.rfind(']');
  EXPECT_NE(open, std::string_view::npos);
  EXPECT_NE(close, std::string_view::npos);
  return document.substr(open + 1, close - open - 1);
}

// The number text is spliced into two otherwise minimal records: read_saved's expires_at is the
// signed probe and read_order's price is the unsigned one. For "9223372036854775808" only the
// order reads, so the result is u64_only. For "1e6" neither reads, since an exponent makes a
// float.
Fits fits_of(std::string_view number) {
  const std::string text(number);
  const bool i64 = read_saved(R"({"login":"l","token":"t","origin":"o","expires_at":)" + text + "}").has_value();
  const bool u64 = read_order(R"({"id":"i","product":"p","price":)" + text + R"(,"status":"s"})").has_value();
  if (i64 && u64) return Fits::both;
  if (i64) return Fits::i64_only;
  if (u64) return Fits::u64_only;
  return Fits::neither;
}

// Checks both ways: each row must name an existing file whose read outcome and integer fit match,
// and each file must have a row. The string_views in `tabled` point into the table's literals,
// which outlive this call.
void expect_verdicts(std::string_view folder, std::string_view prefix, const std::vector<Verdict>& table) {
  const auto names = files(folder, prefix);
  std::set<std::string_view> tabled;
  for (const auto& row : table) {
    tabled.insert(row.file);
    // Relies on files() returning names sorted.
    if (!std::binary_search(names.begin(), names.end(), row.file)) {
      ADD_FAILURE() << row.file << " has a row but no file in " << folder;
      // Skips reading a file that is not there, so a stale row yields one clear failure instead of
      // several.
      continue;
    }
    const std::string document = read_file(corpus_dir / folder / row.file);
    const auto value = read_json(document);
    EXPECT_EQ(value.has_value(), row.reads) << row.file << " (" << row.why << ")";
    // The fit is probed only for documents that read and rows that name a kind. A refused document
    // has no value to compare.
    if (value && row.fits != Fits::not_a_number) {
      EXPECT_EQ(fits_of(single_number(document)), row.fits) << row.file << " (" << row.why << ")";
    }
  }
  // Catches a corpus file added without a verdict.
  for (const auto& name : names) {
    EXPECT_TRUE(tabled.contains(name)) << name << " in " << folder << " has no row";
  }
}

TEST(JsonCorpus, AcceptedDocumentsReadExceptRepeatedKeys) {
  // Valid JSON, refused because one object repeats a key: one rule for every key.
  const std::set<std::string> repeated_keys = {"y_object_duplicated_key.json",
                                               "y_object_duplicated_key_and_value.json"};
  const auto names = files("test_parsing", "y_");
  // Guards the exception list. A renamed corpus file would otherwise leave the list naming
  // nothing, and the test would no longer check what it claims.
  for (const auto& name : repeated_keys) {
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), name)) << name << " missing";
  }
  for (const auto& name : names) {
    const auto value = read_json(read_file(corpus_dir / "test_parsing" / name));
    // Each y_ file must read, except one that repeats a key, which must be refused.
    EXPECT_EQ(value.has_value(), !repeated_keys.contains(name)) << name;
    // What reads must survive being written out and read again.
    if (value) {
      // The value is dumped and read back, and the two are compared with nlohmann's ==. Floats,
      // integer kinds and strings must all survive the trip.
      EXPECT_EQ(read_json(value->dump()), value) << name;
    }
  }
}

TEST(JsonCorpus, RejectedDocumentsAreRefused) {
  // Every n_ file must be refused, with no table and no exceptions.
  for (const auto& name : files("test_parsing", "n_")) {
    EXPECT_FALSE(read_json(read_file(corpus_dir / "test_parsing" / name))) << name;
  }
}

TEST(JsonCorpus, ImplementationDefinedDocumentsFollowTheTable) {
  // Only files starting with i_ are checked, so the y_ and n_ files in the same folder need no
  // rows.
  expect_verdicts("test_parsing", "i_", implementation_defined);
}

// Unlike the i_ table, this one covers a whole folder, so any new file there needs a row in
// `transforms`.
TEST(JsonCorpus, TransformDocumentsFollowTheTable) { expect_verdicts("test_transform", "", transforms); }

}  // namespace
}  // namespace quenlari
