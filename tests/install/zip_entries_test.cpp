#include "install/zip_entries.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quenlari::zip_rules {
namespace {

struct NameCase {
  std::string_view raw;
  bool accepted;
};

// Each line is one reason; a refused name must be refused for that reason alone.
const NameCase name_cases[] = {
    // Path shape.
    {"/etc/x", false},
    {"a//b", false},
    {"/", false},
    {"", false},
    {"a//", false},
    {"a/../b", false},
    {"a/./b", false},
    {"..", false},
    {"../moo", false},
    {"tmp/../../moo", false},
    {"a/b/c/", true},
    {"a/b/c", true},
    {".hidden", true},
    {"a..b", true},
    // Last character of a component.
    {"dir /x", false},
    {"file.", false},
    {"x/dir./y", false},
    {" lead", true},
    // Refused characters.
    {"a:b", false},
    {"x?y", false},
    {"a\\b", false},
    {"a*b", false},
    {"a<b", false},
    {"a>b", false},
    {"a\"b", false},
    {"a|b", false},
    {"tab\there", false},
    {std::string_view("nul\0byte", 8), false},
    {"del\x7f", false},
    {"c1\xc2\x80", false},    // U+0080
    {"c1\xc2\x9f", false},    // U+009F
    {"nbsp\xc2\xa0x", true},  // U+00A0 is past the C1 range
    {"R\xc3\xa9sum\xc3\xa9.txt", true},
    // Not UTF-8.
    {"\xff", false},
    {"\xc0\xaf", false},          // overlong '/'
    {"\xed\xa0\x80", false},      // surrogate
    {"\xf4\x90\x80\x80", false},  // past U+10FFFF
    {"\xe4\xb8", false},          // truncated
    {"\xe4\xbd\xa0\xe5\xa5\xbd.txt", true},
    {"\xf0\x9f\x93\xa6", true},
    // Reserved stems.
    {"aux.txt", false},
    {"Aux .txt", false},
    {"AUX\xe2\x80\x83.txt", false},  // trailing EM SPACE is white space too
    {"LPT\xc2\xb9.log", false},
    {"com\xc2\xb3", false},
    {"CONOUT$", false},
    {"conin$.x.y", false},
    {"dir/nul", false},
    {"Prn.tar.gz", false},
    {"COM0", true},
    {"COM10", true},
    {"lpt", true},
    {" aux.txt", true},  // only trailing white space is removed from a stem
    {"auxiliary", true},
    {"CON_", true},
    {"COM\xc2\xb2x", true},
};

TEST(ZipEntryNames, FollowTheNameRules) {
  for (const auto& c : name_cases) {
    EXPECT_EQ(checked_entry_name(c.raw).has_value(), c.accepted) << "name \"" << std::string(c.raw) << "\"";
  }
}

TEST(ZipEntryNames, DropOneTrailingSlashAndLimitTheRest) {
  EXPECT_EQ(checked_entry_name("a/b/"), "a/b");
  EXPECT_EQ(checked_entry_name("a/b"), "a/b");

  const std::string longest = std::string(4096, 'x');
  EXPECT_EQ(checked_entry_name(longest), longest);
  EXPECT_EQ(checked_entry_name(longest + "/"), longest);  // 4096 once the slash is gone
  EXPECT_FALSE(checked_entry_name(longest + "x"));
  // Fifteen folders of 255 bytes and a file name of 256: 4096 bytes in all.
  std::string nested;
  for (int i = 0; i < 15; ++i) nested += std::string(255, 'd') + "/";
  nested += std::string(256, 'f');
  EXPECT_EQ(checked_entry_name(nested), nested);
  EXPECT_FALSE(checked_entry_name(nested + "f"));
}

TEST(ZipEntryNames, SkipOnlyTheResourceForkFolder) {
  EXPECT_TRUE(is_resource_fork_entry("__MACOSX"));
  EXPECT_TRUE(is_resource_fork_entry("__MACOSX/._Quenlari.app"));
  EXPECT_FALSE(is_resource_fork_entry("__MACOSXY"));
  EXPECT_FALSE(is_resource_fork_entry("a/__MACOSX"));
  EXPECT_FALSE(is_resource_fork_entry("__macosx/x"));
}

struct ModeCase {
  std::uint8_t system;
  std::uint32_t attributes;
  std::uint32_t mode;
};

TEST(ZipEntryModes, ComeFromTheCreatingSystem) {
  const ModeCase cases[] = {
      {system_unix, 0, 0},
      {system_ms_dos, 0, 0},
      {system_unix, 0100755u << 16, 0100755},
      {system_unix, 0104755u << 16, 0100755},  // set-user-id cleared
      {system_unix, 0047777u << 16, 0040777},  // set-group-id and sticky cleared
      {system_unix, 0120777u << 16, 0120777},
      {system_unix, 0x20, 0},                 // Unix without upper bits: no mode
      {system_ms_dos, 0x20, 0100664},         // archive bit: a file
      {system_ms_dos, 0x10, 040775},          // folder bit
      {system_ms_dos, 0x21, 0100444},         // read-only file
      {system_ms_dos, 0x11, 040555},          // read-only folder
      {system_ms_dos, 0x81a40000u, 0100664},  // MS-DOS ignores the upper bits
      {0x13, 0x81ed0000u, 0100755},           // OS X
      {0x0a, 0x81a48020u, 0100644},           // NTFS with Unix bits
      {0x0a, 0x20, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unix_mode(c.system, c.attributes), c.mode)
        << "system " << int{c.system} << " attributes " << std::hex << c.attributes;
  }
}

TEST(ZipEntryModes, AllowOnlyFilesAndFolders) {
  EXPECT_TRUE(is_extractable_kind(0));
  EXPECT_TRUE(is_extractable_kind(0644));
  EXPECT_TRUE(is_extractable_kind(0100644));
  EXPECT_TRUE(is_extractable_kind(040755));
  EXPECT_FALSE(is_extractable_kind(0120777));  // symbolic link
  EXPECT_FALSE(is_extractable_kind(0010600));  // pipe
  EXPECT_FALSE(is_extractable_kind(0020600));  // character device
  EXPECT_FALSE(is_extractable_kind(0060600));  // block device
  EXPECT_FALSE(is_extractable_kind(0140755));  // socket
  EXPECT_FALSE(is_extractable_kind(0170000));

  EXPECT_TRUE(is_executable(0100755));
  EXPECT_TRUE(is_executable(0100744));
  EXPECT_TRUE(is_executable(0100001));
  EXPECT_FALSE(is_executable(0100644));
  EXPECT_FALSE(is_executable(0));
}

}  // namespace
}  // namespace quenlari::zip_rules
