#include "install/unpack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <libdeflate.h>
#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "install/program_layout.hpp"
#include "install/zip_central_directory.hpp"
#include "platform/child_process.hpp"
#include "raw_zip.hpp"
#include "support/fake_tool.hpp"
#include "support/stand_in_tools.hpp"
#include "support/temp_home.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using testing::raw_zip;
using testing::RawEntry;
using testing::TempDir;

enum class Verdict { accepted, refused, write_failed };

std::ostream& operator<<(std::ostream& out, Verdict verdict) {
  switch (verdict) {
    case Verdict::accepted:
      return out << "accepted";
    case Verdict::refused:
      return out << "refused";
    case Verdict::write_failed:
      return out << "write failed";
  }
  return out;
}

Verdict verdict_of(const Outcome<void>& result) {
  if (result) return Verdict::accepted;
  if (result.error() == texts::build_refused) return Verdict::refused;
  EXPECT_EQ(result.error(), texts::program_write_failed);
  return Verdict::write_failed;
}

// Every entry below `folder` as its relative path, folders with a trailing '/', links with a
// trailing '@'. Links are listed, never followed.
std::set<std::string> tree_of(const fs::path& folder) {
  std::set<std::string> entries;
  if (!fs::exists(fs::symlink_status(folder))) return entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    std::string relative = fs::relative(it->path(), folder).string();
    if (it->is_symlink())
      relative += "@";
    else if (it->is_directory())
      relative += "/";
    entries.insert(relative);
  }
  return entries;
}

RawEntry file(std::string name, std::string data, std::uint32_t mode = 0100644) {
  RawEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.attributes = mode << 16;
  return entry;
}

RawEntry folder(std::string name) { return file(std::move(name), "", 040755); }

// An Info-ZIP Unicode Path extra field naming the entry `name`.
std::string unicode_path_field(const std::string& stored, const std::string& name) {
  std::string field = "\x75\x70";
  const auto length = static_cast<std::uint16_t>(5 + name.size());
  field += static_cast<char>(length & 0xFF);
  field += static_cast<char>(length >> 8);
  field += '\x01';
  const std::uint32_t crc = testing::crc32_of(stored);
  for (int shift = 0; shift < 32; shift += 8) field += static_cast<char>((crc >> shift) & 0xFF);
  return field + name;
}

// A build folder with its archive beside it, in a folder of their own: anything written
// outside the build folder shows up as a change of that folder.
class Sandbox {
 public:
  Sandbox() {
    fs::create_directory(build());
    before_ = outside();
  }
  const fs::path& root() const { return dir_.path(); }
  fs::path build() const { return root() / "build"; }
  fs::path archive() const { return root() / "package.zip"; }

  Outcome<void> unpack(const std::string& archive_bytes,
                       std::uint64_t inflate_in_memory_up_to = whole_inflate_limit) {
    testing::write_file(archive(), archive_bytes);
    return unpack_zip(archive(), build(), inflate_in_memory_up_to);
  }
  Outcome<void> unpack_copy_of(const fs::path& archive_file) {
    fs::copy_file(archive_file, archive(), fs::copy_options::overwrite_existing);
    return unpack_zip(archive(), build());
  }

  // Everything in the sandbox outside the build folder and the archive, plus the target of the
  // absolute names that the archives below use.
  std::set<std::string> outside() const {
    std::set<std::string> entries;
    for (const auto& entry : tree_of(root())) {
      if (!entry.starts_with("build/") && entry != "package.zip") entries.insert(entry);
    }
    if (fs::exists(fs::symlink_status("/tmp/moo"))) entries.insert("/tmp/moo");
    return entries;
  }
  bool untouched_outside() const { return outside() == before_; }
  std::set<std::string> written() const { return tree_of(build()); }

 private:
  TempDir dir_;
  std::set<std::string> before_;
};

// Tests decide the umask, so the modes they expect are exact.
class UnpackZip : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }

 private:
  mode_t old_umask_ = 0;
};

struct CraftedCase {
  std::string label;
  std::vector<RawEntry> entries;
  Verdict verdict;
  std::set<std::string> written;  // the build folder afterwards (nothing is removed on failure)
};

std::vector<CraftedCase> crafted_cases() {
  const std::string stored_latin1 =
      "\xa7"
      "A.txt";
  return {
      {"files and folders",
       {folder("app/"), file("app/a.txt", "hello"), file("app/sub/b", "x"), file("top", "")},
       Verdict::accepted,
       {"app/", "app/a.txt", "app/sub/", "app/sub/b", "top"}},
      {"traversal after a good entry", {file("ok", "1"), file("../evil", "x")}, Verdict::refused, {"ok"}},
      {"traversal inside", {file("a/../../evil", "x")}, Verdict::refused, {}},
      {"absolute name", {file("/abs", "x")}, Verdict::refused, {}},
      {"backslash", {file("a\\b", "x")}, Verdict::refused, {}},
      {"NUL byte in a name (libzip shows a space)", {file(std::string("a\0b", 3), "x")}, Verdict::refused, {}},
      {"reserved device name", {file("app/aux.txt", "x")}, Verdict::refused, {}},
      {"repeated file name", {file("a", "1"), file("a", "2")}, Verdict::write_failed, {"a"}},
      {"repeated folder", {folder("d/"), folder("d/"), file("d/x", "1")}, Verdict::accepted, {"d/", "d/x"}},
      {"folder where a file is", {file("a", "1"), folder("a/")}, Verdict::write_failed, {"a"}},
      {"file below a file", {file("a", "1"), file("a/b", "2")}, Verdict::write_failed, {"a"}},
      {"symbolic link", {file("a", "1"), file("link", "/etc", 0120777)}, Verdict::refused, {"a"}},
      {"symbolic link in the resource fork", {file("__MACOSX/link", "..", 0120777)}, Verdict::refused, {}},
      {"resource fork skipped",
       {folder("__MACOSX/"), file("__MACOSX/._a", "fork"), file("a", "1")},
       Verdict::accepted,
       {"a"}},
      {"named pipe", {file("pipe", "", 010644)}, Verdict::refused, {}},
      {"encryption flag on plain data", {file("a", "plain").with_flags(1)}, Verdict::refused, {}},
      {"declared size larger than the data", {file("a", "hello").with_declared_size(10)}, Verdict::refused, {"a"}},
      {"declared size smaller than the data", {file("a", "hello").with_declared_size(3)}, Verdict::refused, {"a"}},
      {"CRC-32 mismatch", {file("a", "hello").with_crc(1)}, Verdict::write_failed, {"a"}},
      {"declared sizes beyond the budget: refused before the file is made",
       {file("a", "abc"), file("b", "x").with_declared_size(0xFFFFFFFE)},
       Verdict::refused,
       {"a"}},
      {"declared sizes exactly at the budget: made, then the size is wrong",
       {file("a", "abc"), file("b", "x").with_declared_size(0xFFFFFFFD)},
       Verdict::refused,
       {"a", "b"}},
      {"folders do not count against the budget",
       {folder("d/").with_declared_size(0xFFFFFFF0), file("d/a", std::string(0x20, 'x'))},
       Verdict::accepted,
       {"d/", "d/a"}},
      {"stored name not UTF-8, Unicode Path field in UTF-8",
       {file(stored_latin1, "x").with_central_extra(unicode_path_field(stored_latin1, "ok.txt"))},
       Verdict::refused,
       {}},
      {"the stored name is the one written",
       {file("plain.txt", "x").with_central_extra(unicode_path_field("plain.txt", "other.txt"))},
       Verdict::accepted,
       {"plain.txt"}},
      {"MS-DOS entry without attributes", {file("dos.txt", "x").made_by(0, 0)}, Verdict::accepted, {"dos.txt"}},
  };
}

TEST_F(UnpackZip, JudgesCraftedArchives) {
  for (const auto& c : crafted_cases()) {
    SCOPED_TRACE(c.label);
    Sandbox sandbox;
    EXPECT_EQ(verdict_of(sandbox.unpack(raw_zip(c.entries))), c.verdict);
    EXPECT_EQ(sandbox.written(), c.written);
    EXPECT_TRUE(sandbox.untouched_outside());
  }
}

TEST_F(UnpackZip, WritesTheDataAndTheExecutableBit) {
  Sandbox sandbox;
  const std::string big(3 * 1024 * 1024 + 17, 'q');  // several reads of the copy buffer
  ASSERT_TRUE(sandbox.unpack(raw_zip({
      file("run", "#!/bin/sh\n", 0100755),
      file("doc", "text", 0100644),
      file("group-exec", "", 0100610),
      file("setuid", "", 0104755),
      file("read-only", "r").made_by(0, 0x21),
      file("no-mode", "n").made_by(3, 0),
      file("big", big),
  })));
  const auto mode = [&](const char* name) {
    return fs::status(sandbox.build() / name).permissions() & fs::perms::mask;
  };
  using fs::perms;
  const perms rwxr_xr_x =
      perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
  const perms rw_r__r__ = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  EXPECT_EQ(mode("run"), rwxr_xr_x);
  EXPECT_EQ(mode("group-exec"), rwxr_xr_x);
  EXPECT_EQ(mode("setuid"), rwxr_xr_x);  // never a set-user-id file
  EXPECT_EQ(mode("doc"), rw_r__r__);     // 0666 less the umask
  EXPECT_EQ(mode("read-only"), rw_r__r__);
  EXPECT_EQ(mode("no-mode"), rw_r__r__);
  EXPECT_EQ(testing::read_file(sandbox.build() / "run"), "#!/bin/sh\n");
  EXPECT_EQ(testing::read_file(sandbox.build() / "big"), big);
}

// An archive as a well-behaved writer makes it: deflate and stored entries, Unix modes.
TEST_F(UnpackZip, ExtractsWhatLibzipWrote) {
  Sandbox sandbox;
  std::string random_ish(2 * 1024 * 1024, '\0');
  std::uint32_t state = 12345;
  for (auto& c : random_ish) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::string text(1500000, 'z');
  const std::map<std::string, std::pair<const std::string*, std::uint32_t>> files = {
      {"Quenlari.app/Contents/MacOS/quenlari-video", {&random_ish, 0100755}},
      {"Quenlari.app/Contents/Resources/text.txt", {&text, 0100644}},
  };
  int error = 0;
  zip_t* writer = zip_open(sandbox.archive().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(writer, nullptr);
  ASSERT_GE(zip_dir_add(writer, "Quenlari.app", ZIP_FL_ENC_UTF_8), 0);
  for (const auto& [name, content] : files) {
    zip_source_t* source = zip_source_buffer(writer, content.first->data(), content.first->size(), 0);
    const zip_int64_t index = zip_file_add(writer, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    zip_file_set_external_attributes(writer, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     content.second << 16);
    if (content.first == &random_ish)
      zip_set_file_compression(writer, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(writer), 0);

  ASSERT_TRUE(unpack_zip(sandbox.archive(), sandbox.build()));
  EXPECT_EQ(sandbox.written(),
            (std::set<std::string>{"Quenlari.app/", "Quenlari.app/Contents/", "Quenlari.app/Contents/MacOS/",
                                   "Quenlari.app/Contents/MacOS/quenlari-video", "Quenlari.app/Contents/Resources/",
                                   "Quenlari.app/Contents/Resources/text.txt"}));
  for (const auto& [name, content] : files) EXPECT_EQ(testing::read_file(sandbox.build() / name), *content.first);
  EXPECT_NE(fs::status(sandbox.build() / "Quenlari.app/Contents/MacOS/quenlari-video").permissions() &
                fs::perms::owner_exec,
            fs::perms::none);
}

// Raw deflate of `plain` (what a zip entry of method 8 holds).
std::string deflate_raw(const std::string& plain, int level = 6) {
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
  std::string out(libdeflate_deflate_compress_bound(compressor.get(), plain.size()), '\0');
  out.resize(libdeflate_deflate_compress(compressor.get(), plain.data(), plain.size(), out.data(), out.size()));
  return out;
}

// A deflated entry whose header tells the truth about `plain` unless a case changes it.
RawEntry deflated(std::string name, const std::string& plain, std::string data) {
  RawEntry entry = file(std::move(name), std::move(data));
  entry.method = 8;
  entry.crc = testing::crc32_of(plain);
  entry.declared_size = static_cast<std::uint32_t>(plain.size());
  return entry;
}

// Small entries are inflated whole in memory (deflated) or copied raw with their CRC-32 checked
// here (stored), large ones streamed: for the same data both ways give the same verdict and write
// the same files.
TEST_F(UnpackZip, JudgesEntriesAlikeWholeAndStreamed) {
  std::string plain;
  for (int line = 0; plain.size() < 200000; ++line)
    plain += "line " + std::to_string(line * 7919 % 10007) + " of text\n";
  const std::string packed = deflate_raw(plain);
  std::string corrupt = packed;
  for (std::size_t i = packed.size() / 2; i < packed.size() / 2 + 64; ++i) corrupt[i] = '\xff';
  std::string trailing = packed + "trailing bytes after the stream";
  const std::string empty_stream = deflate_raw("");
  // Two streams zlib refuses that a more lenient inflater reads to exactly the declared size and
  // CRC-32 (fuzz/make_unpack_seeds.py writes them as seeds): a dynamic block whose last code-length
  // repeat runs past HLIT + HDIST ("a" × 10), and a fixed block with the reserved length symbol 286
  // after one "a" (259 × "a" when read as a length of 258).
  const std::string repeat_past_lengths("\x05\xc1\x05\x01\x00\x00\x00\x00\x90\xad\xfe\x9f\x20\x00\x08", 15);
  const std::string fixed_symbol_286("\x4b\x1c\x03\x00", 4);

  const std::vector<CraftedCase> cases{
      {"whole and true",
       {deflated("a", plain, packed), deflated("b", "", empty_stream)},
       Verdict::accepted,
       {"a", "b"}},
      {"bytes after the end of the stream", {deflated("a", plain, trailing)}, Verdict::accepted, {"a"}},
      {"declared size larger",
       {deflated("a", plain, packed).with_declared_size(static_cast<std::uint32_t>(plain.size() + 1))},
       Verdict::refused,
       {"a"}},
      {"declared size smaller", {deflated("a", plain, packed).with_declared_size(1000)}, Verdict::refused, {"a"}},
      {"CRC-32 mismatch", {deflated("a", plain, packed).with_crc(7)}, Verdict::write_failed, {"a"}},
      {"corrupt stream", {deflated("a", plain, corrupt)}, Verdict::write_failed, {"a"}},
      {"stream cut in half",
       {deflated("a", plain, packed.substr(0, packed.size() / 2))},
       Verdict::write_failed,
       {"a"}},
      {"no data at all", {deflated("a", "", "")}, Verdict::accepted, {"a"}},
      {"code-length repeat past the lengths",
       {deflated("a", std::string(10, 'a'), repeat_past_lengths)},
       Verdict::write_failed,
       {"a"}},
      {"stored, whole and true", {file("a", plain)}, Verdict::accepted, {"a"}},
      {"stored, CRC-32 mismatch", {file("a", plain).with_crc(7)}, Verdict::write_failed, {"a"}},
      {"stored, declared size larger",
       {file("a", plain).with_declared_size(static_cast<std::uint32_t>(plain.size() + 1))},
       Verdict::refused,
       {"a"}},
      {"reserved length symbol 286",
       {deflated("a", std::string(259, 'a'), fixed_symbol_286)},
       Verdict::write_failed,
       {"a"}},
  };
  for (const auto& c : cases) {
    for (const std::uint64_t in_memory_up_to : {whole_inflate_limit, std::uint64_t{0}}) {
      SCOPED_TRACE(::testing::Message() << c.label << (in_memory_up_to ? ", in memory" : ", streamed"));
      Sandbox sandbox;
      EXPECT_EQ(verdict_of(sandbox.unpack(raw_zip(c.entries), in_memory_up_to)), c.verdict);
      EXPECT_EQ(sandbox.written(), c.written);
      if (c.verdict == Verdict::accepted) {
        EXPECT_EQ(testing::read_file(sandbox.build() / "a"), c.entries[0].declared_size == 0u ? "" : plain);
      }
    }
  }
}

TEST_F(UnpackZip, AcceptsTwentyThousandEntriesAndRefusesOneMoreBeforeWriting) {
  {
    Sandbox sandbox;
    EXPECT_TRUE(sandbox.unpack(raw_zip(std::vector<RawEntry>(20000, folder("d/")))));
    EXPECT_EQ(sandbox.written(), std::set<std::string>{"d/"});
  }
  {
    Sandbox sandbox;
    EXPECT_EQ(verdict_of(sandbox.unpack(raw_zip(std::vector<RawEntry>(20001, folder("d/"))))), Verdict::refused);
    EXPECT_TRUE(sandbox.written().empty());
  }
}

// A raw_zip archive (no comment) with the figures of its end of central directory record
// replaced, and, when `zip64_entries` is given, a Zip64 end record listing that many entries (with
// the directory's true size and offset) and its locator put before it.
std::string with_end_records(std::string bytes, std::uint32_t entries, std::uint32_t size, std::uint32_t offset,
                             std::optional<std::uint64_t> zip64_entries = std::nullopt) {
  const auto get = [](const std::string& from, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i > 0; --i) value = (value << 8) | static_cast<unsigned char>(from[at + i - 1]);
    return value;
  };
  const auto put = [](std::string& to, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) to[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  std::string end = bytes.substr(bytes.size() - 22);
  bytes.resize(bytes.size() - 22);
  if (zip64_entries) {
    std::string record(56, '\0');
    record.replace(0, 4, "PK\x06\x06");
    put(record, 4, 44, 8), put(record, 12, 45, 2), put(record, 14, 45, 2);
    put(record, 24, *zip64_entries, 8), put(record, 32, *zip64_entries, 8);
    put(record, 40, get(end, 12), 8), put(record, 48, get(end, 16), 8);
    std::string locator(20, '\0');
    locator.replace(0, 4, "PK\x06\x07");
    put(locator, 8, bytes.size(), 8), put(locator, 16, 1, 4);
    bytes += record + locator;
  }
  put(end, 8, entries, 2), put(end, 10, entries, 2), put(end, 12, size, 4), put(end, 16, offset, 4);
  return bytes + end;
}

bool end_records_of(const std::string& bytes, std::uint64_t limit) {
  TempDir dir;
  testing::write_file(dir.path() / "a.zip", bytes);
  const int fd = ::open((dir.path() / "a.zip").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  const bool within = end_records_within(fd, limit);
  ::close(fd);
  return within;
}

TEST_F(UnpackZip, JudgesTheEntryCountFromTheEndRecordsAlone) {
  const std::string three = raw_zip({file("a", "1"), file("b", "2"), file("c", "3")});
  const auto size = static_cast<std::uint32_t>(3 * (46 + 1));
  const auto offset = static_cast<std::uint32_t>(three.size() - 22 - size);
  const std::string overflowed = with_end_records(three, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3);
  struct Case {
    const char* label;
    std::string bytes;
    std::uint64_t limit;
    bool within;
  };
  const Case cases[] = {
      {"three listed, three allowed", three, 3, true},
      {"three listed, two allowed", three, 2, false},
      {"a Zip64 record listing one more than the classic one", with_end_records(three, 3, size, offset, 4), 3, false},
      {"overflowed figures, the Zip64 record's read", overflowed, 3, true},
      {"overflowed figures, the Zip64 record's over the limit", overflowed, 2, false},
      {"overflowed figures without a Zip64 record", with_end_records(three, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 3,
       false},
      {"200000 listed in a directory that holds three", with_end_records(three, 0, size, offset, 200000), 20000,
       false},
      {"more listed than the directory can hold", with_end_records(three, 4, size, offset), 20000, false},
      {"a directory running past the file", with_end_records(three, 3, size + 1000, offset), 3, false},
      {"no end record", three.substr(0, three.size() - 22), 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(end_records_of(c.bytes, c.limit), c.within);
  }
  // libzip reads the overflowed archive through its Zip64 record the same way.
  Sandbox sandbox;
  EXPECT_TRUE(sandbox.unpack(overflowed));
  EXPECT_EQ(sandbox.written(), (std::set<std::string>{"a", "b", "c"}));
}

TEST_F(UnpackZip, ReleasesTheDownloadAsItIsReadWithTheSameVerdict) {
  // Entries of several read blocks each, so stretches behind them are released while unpacking.
  std::vector<RawEntry> entries;
  for (char c : std::string("abc")) {
    std::string data(3 << 19, c);
    for (std::size_t i = 0; i < data.size(); i += 4093) data[i] = static_cast<char>(i * 31);
    entries.push_back(file(std::string(1, c), std::move(data)));
  }
  std::vector<RawEntry> last_broken = entries;
  last_broken.back().with_crc(7);
  for (const auto& [label, archive, verdict] :
       {std::tuple{"clean", entries, Verdict::accepted},
        std::tuple{"last CRC-32 wrong", last_broken, Verdict::write_failed}}) {
    SCOPED_TRACE(label);
    const std::string bytes = raw_zip(archive);
    Sandbox sandbox;
    testing::write_file(sandbox.archive(), bytes);
    EXPECT_EQ(
        verdict_of(unpack_zip(sandbox.archive(), sandbox.build(), whole_inflate_limit, PackageFile::release_as_read)),
        verdict);
    for (std::size_t i = 0; i + 1 < archive.size(); ++i) {
      EXPECT_EQ(testing::read_file(sandbox.build() / archive[i].name), archive[i].data);
    }
    if (verdict == Verdict::accepted) {
      EXPECT_EQ(testing::read_file(sandbox.build() / "c"), archive[2].data);
    }
    struct stat st{};
    ASSERT_EQ(::stat(sandbox.archive().c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), bytes.size());
#if defined(__linux__)
    // The first two entries are no longer held (tmpfs and ext4 both punch holes).
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, bytes.size() / 2);
#endif
  }
}

TEST_F(UnpackZip, NeverFollowsALinkThatIsAlreadyThere) {
  for (const std::string name : {"link/x", "link", "link/deeper/x"}) {
    SCOPED_TRACE(name);
    Sandbox sandbox;
    fs::create_directory(sandbox.root() / "elsewhere");
    fs::create_directory_symlink(sandbox.root() / "elsewhere", sandbox.build() / "link");
    EXPECT_EQ(verdict_of(sandbox.unpack(raw_zip({file(name, "x")}))), Verdict::write_failed);
    EXPECT_TRUE(fs::is_empty(sandbox.root() / "elsewhere"));
  }
}

TEST_F(UnpackZip, RefusesAnEntryWhoseLocalHeaderIsMissing) {
  Sandbox sandbox;
  std::string bytes = raw_zip({file("a", "1")});
  bytes[0] = 'X';
  EXPECT_EQ(verdict_of(sandbox.unpack(bytes)), Verdict::refused);
  EXPECT_TRUE(sandbox.written().empty());
}

TEST_F(UnpackZip, TellsUnreadableFilesFromUnreadableArchives) {
  Sandbox sandbox;
  EXPECT_EQ(verdict_of(unpack_zip(sandbox.root() / "missing.zip", sandbox.build())), Verdict::write_failed);
  EXPECT_EQ(verdict_of(sandbox.unpack("not a zip archive at all")), Verdict::refused);
  EXPECT_EQ(verdict_of(sandbox.unpack("")), Verdict::refused);
  // An empty archive is fine, even without a build folder: nothing has to be written.
  testing::write_file(sandbox.archive(), raw_zip({}));
  EXPECT_TRUE(unpack_zip(sandbox.archive(), sandbox.root() / "no-such-folder"));
  testing::write_file(sandbox.archive(), raw_zip({file("a", "1")}));
  EXPECT_EQ(verdict_of(unpack_zip(sandbox.archive(), sandbox.root() / "no-such-folder")), Verdict::write_failed);
}

// Archives written by others (see tests/data/zip/README.md), each with the hub's verdict.
struct CorpusCase {
  const char* file;
  Verdict verdict;
};

constexpr Verdict ok = Verdict::accepted;
constexpr Verdict refused = Verdict::refused;
constexpr Verdict write_failed = Verdict::write_failed;

const CorpusCase corpus[] = {
    {"dotnet/StrangeZipFiles/dataDescriptor.zip", refused},  // "emptydir\"
    {"dotnet/StrangeZipFiles/extradata/emptyWith64KBComment.zip", ok},
    {"dotnet/StrangeZipFiles/extradata/extraDataLHandCDentryAndArchiveComments.zip", ok},
    {"dotnet/StrangeZipFiles/extradata/extraDataThenZip64.zip", ok},
    {"dotnet/StrangeZipFiles/extradata/zip64ThenExtraData.zip", ok},
    {"dotnet/StrangeZipFiles/filenameTimeAndSizesDifferentInLH.zip", ok},  // the central directory rules
    {"dotnet/StrangeZipFiles/largetrailingwhitespacedeflation.zip", ok},
    {"dotnet/StrangeZipFiles/normalVerySmall.zip", ok},
    {"dotnet/badzipfiles/CDoffsetInBoundsWrong.zip", refused},
    {"dotnet/badzipfiles/CDoffsetOutOfBounds.zip", refused},
    {"dotnet/badzipfiles/EOCDmissing.zip", refused},
    {"dotnet/badzipfiles/HuffmanTreeException.zip", refused},
    {"dotnet/badzipfiles/LZMA.zip", refused},                       // method 14 not offered
    {"dotnet/badzipfiles/NORMAL.zip", refused},                     // more data than declared
    {"dotnet/badzipfiles/compressedSizeOutOfBounds.zip", refused},  // more data than declared
    {"dotnet/badzipfiles/invalidDeflate.zip", write_failed},        // corrupt stream: a read error
    {"dotnet/badzipfiles/invaliddate.zip", ok},
    {"dotnet/badzipfiles/localFileHeaderSignatureWrong.zip", refused},
    {"dotnet/badzipfiles/localFileOffsetOutOfBounds.zip", refused},
    {"dotnet/badzipfiles/nameDuplicates.zip", write_failed},  // the second file cannot be made
    {"dotnet/badzipfiles/nameEmpty.zip", refused},
    {"dotnet/badzipfiles/nameRooted.zip", refused},        // "../ka.txt"
    {"dotnet/badzipfiles/nameSlashedAndNonzero.zip", ok},  // a folder entry; its data unused
    {"dotnet/badzipfiles/numberOfEntriesDifferent.zip", refused},
    {"dotnet/badzipfiles/tttt.zip", refused},  // inflates far past its declared 256 bytes
    {"dotnet/compat/InvalidWindowsFileNameChars.zip", refused},
    {"dotnet/compat/Linux_RWXRW_R__.zip", ok},
    {"dotnet/compat/Linux_RW_RW_R__.zip", ok},
    {"dotnet/compat/NullCharFileName_FromUnix.zip", refused},
    {"dotnet/compat/NullCharFileName_FromWindows.zip", refused},
    {"dotnet/compat/OSX_RWXRW_R__.zip", ok},
    {"dotnet/compat/WindowsInvalid_FromUnix.zip", refused},
    {"dotnet/compat/WindowsInvalid_FromWindows.zip", refused},
    {"dotnet/compat/backslashes_FromUnix.zip", refused},
    {"dotnet/compat/backslashes_FromWindows.zip", refused},
    {"dotnet/compat/excel.xlsx", ok},
    {"dotnet/compat/net45_unicode.zip", ok},
    {"dotnet/compat/net46_unicode.zip", ok},
    {"dotnet/compat/packaging.package", ok},
    {"dotnet/compat/powerpoint.pptx", ok},
    {"dotnet/compat/silverlight.xap", ok},
    {"dotnet/compat/word.docx", ok},
    {"dotnet/refzipfiles/appended.zip", ok},
    {"dotnet/refzipfiles/empty.zip", ok},
    {"dotnet/refzipfiles/emptydir.zip", ok},
    {"dotnet/refzipfiles/encrypted_entries_aes256.zip", refused},
    {"dotnet/refzipfiles/encrypted_entries_mixed.zip", refused},
    {"dotnet/refzipfiles/encrypted_entries_weak.zip", refused},
    {"dotnet/refzipfiles/explicitdir1.zip", ok},
    {"dotnet/refzipfiles/explicitdir2.zip", ok},
    {"dotnet/refzipfiles/fake64.zip", ok},
    {"dotnet/refzipfiles/large.zip", ok},  // no entries
    {"dotnet/refzipfiles/noexplicitdir.zip", ok},
    {"dotnet/refzipfiles/prepended.zip", ok},
    {"dotnet/refzipfiles/small.zip", ok},
    {"dotnet/refzipfiles/unicode.zip", ok},
    {"traversal/generated/absolute1.zip", refused},
    {"traversal/generated/absolute2.zip", refused},
    {"traversal/generated/dirsymlink.zip", refused},
    {"traversal/generated/dirsymlink2a.zip", refused},
    {"traversal/generated/dirsymlink2b.zip", refused},
    {"traversal/generated/relative0.zip", refused},
    {"traversal/generated/relative2.zip", refused},
    {"traversal/generated/symlink.zip", refused},
    {"zip2/aes_archive.zip", refused},
    {"zip2/chinese.zip", refused},  // stored name is GBK; only a Unicode Path field is UTF-8
    {"zip2/comment_garbage.zip", ok},
    {"zip2/data_descriptor.zip", ok},
    {"zip2/deflate64_issue_25.zip", refused},
    {"zip2/extended_timestamp.zip", ok},
    {"zip2/extended_timestamp_bad.zip", refused},
    {"zip2/files_and_dirs.zip", ok},
    {"zip2/ignore_encryption_flag.zip", refused},  // the flag alone refuses
    {"zip2/invalid_cde_number_of_files_allocation_greater_offset.zip", refused},
    {"zip2/invalid_cde_number_of_files_allocation_smaller_offset.zip", refused},
    {"zip2/invalid_offset.zip", refused},
    {"zip2/invalid_offset2.zip", refused},
    {"zip2/legacy/implode.zip", refused},
    {"zip2/legacy/reduce.zip", refused},
    {"zip2/legacy/shrink.zip", refused},
    {"zip2/linux-7z.zip", ok},
    {"zip2/mimetype.zip", ok},
    {"zip2/misaligned_comment.zip", ok},
    {"zip2/non_utf8.zip", refused},
    {"zip2/ntfs.zip", ok},
    {"zip2/ppmd.zip", refused},
    {"zip2/raw_deflate64_index_out_of_bounds.zip", refused},
    {"zip2/symlink.zip", refused},
    {"zip2/windows-7zip.zip", refused},  // stored name is not UTF-8
    {"zip2/xz.zip", refused},
    {"zip2/zip64_demo.zip", refused},
    {"zip2/zip64_magic_in_filename_1.zip", refused},
    {"zip2/zip64_magic_in_filename_2.zip", refused},
    {"zip2/zip64_magic_in_filename_3.zip", refused},
    {"zip2/zip64_magic_in_filename_4.zip", refused},
    {"zip2/zip64_magic_in_filename_5.zip", refused},
};

const fs::path corpus_dir = fs::path(HUB_TEST_DATA_DIR) / "zip";

TEST_F(UnpackZip, GivesEachCorpusArchiveItsVerdict) {
  for (const auto& c : corpus) {
    SCOPED_TRACE(c.file);
    Sandbox sandbox;
    EXPECT_EQ(verdict_of(sandbox.unpack_copy_of(corpus_dir / c.file)), c.verdict);
    EXPECT_TRUE(sandbox.untouched_outside());
  }
}

TEST_F(UnpackZip, CorpusTableListsEveryArchive) {
  std::set<std::string> listed;
  for (const auto& c : corpus) listed.insert(c.file);
  std::set<std::string> present;
  for (const auto& entry : fs::recursive_directory_iterator(corpus_dir)) {
    const auto extension = entry.path().extension();
    if (entry.is_regular_file() && extension != ".TXT" && extension != ".md" && extension != ".ini" &&
        entry.path().filename() != "LICENSE" && entry.path().filename() != "SOURCE_COMMIT")
      present.insert(fs::relative(entry.path(), corpus_dir).string());
  }
  EXPECT_EQ(listed, present);
}

TEST_F(UnpackZip, ExtractsACorpusArchiveFaithfully) {
  Sandbox sandbox;
  ASSERT_TRUE(sandbox.unpack_copy_of(corpus_dir / "dotnet/StrangeZipFiles/largetrailingwhitespacedeflation.zip"));
  EXPECT_EQ(sandbox.written(), (std::set<std::string>{"A/", "A/B/", "A/B/C/", "A/B/C/D"}));
  EXPECT_EQ(fs::file_size(sandbox.build() / "A/B/C/D"), 14917u);
}

// The disk-image route with scripts in place of the system's tools.
class UnpackDiskImage : public ::testing::Test {
 protected:
  UnpackDiskImage()
      : tmpdir_("TMPDIR", temporary_.path().string()),
        hdiutil_(tools_dir_.path(), "hdiutil", 0, hdiutil_script),
        ditto_(tools_dir_.path(), "ditto", 0, "cp -R \"$1\" \"$2\""),
        codesign_(tools_dir_.path(), "codesign") {
    fs::create_directories(build());
    testing::write_file(image(), "image");
  }

  // attach: mount an image holding Quenlari.app; detach: empty the mount point.
  static constexpr const char* hdiutil_script =
      "case \"$1\" in\n"
      "  attach) mkdir -p \"$6/Quenlari.app/Contents\" && echo plist > \"$6/Quenlari.app/Contents/Info.plist\" ;;\n"
      "  detach) rm -rf \"$3\"/* ;;\n"
      "esac";

  PlatformTools tools() const {
    return PlatformTools{.hdiutil = hdiutil_.path(),
                         .ditto = ditto_.path(),
                         .codesign = codesign_.path(),
                         .open = {},
                         .url_opener = {}};
  }
  fs::path program() const { return work_.path() / "program"; }
  fs::path build() const { return program() / "build-Ab12Cd"; }
  fs::path image() const { return work_.path() / "photo.dmg"; }
  std::vector<std::vector<std::string>> calls() const { return testing::calls_in_order(tools_dir_.path()); }
  // The mount point named in the first call.
  fs::path mount_point() const { return calls().at(0).at(6); }
  // What is left besides the build, in the program folder and the temporary folder: the mount
  // point goes beside the build folder, where the program lock covers it, and away afterwards.
  std::set<std::string> left_beside_build() const {
    std::set<std::string> left = tree_of(temporary_.path());
    for (const auto& entry : fs::directory_iterator(program()))
      if (entry.path() != build()) left.insert(entry.path().filename().string());
    return left;
  }

  TempDir temporary_;
  TempDir tools_dir_;
  TempDir work_;
  testing::ScopedEnv tmpdir_;  // after the folders above, which must not live in it
  testing::FakeTool hdiutil_;
  testing::FakeTool ditto_;
  testing::FakeTool codesign_;
};

TEST_F(UnpackDiskImage, AttachesCopiesAndDetaches) {
  ASSERT_TRUE(unpack_disk_image(image(), build(), tools()));
  const fs::path mount = mount_point();
  EXPECT_EQ(mount.parent_path(), program());
  EXPECT_TRUE(is_mount_folder_name(mount.filename().string()));
  EXPECT_EQ(
      calls(),
      (std::vector<std::vector<std::string>>{
          {"hdiutil", "attach", "-readonly", "-nobrowse", "-quiet", "-mountpoint", mount.string(), image().string()},
          {"ditto", (mount / "Quenlari.app").string(), (build() / "Quenlari.app").string()},
          {"hdiutil", "detach", "-quiet", mount.string()},
      }));
  EXPECT_EQ(testing::read_file(build() / "Quenlari.app/Contents/Info.plist"), "plist\n");
  EXPECT_TRUE(left_beside_build().empty());  // the mount point is gone
}

TEST_F(UnpackDiskImage, ReportsAnImageThatWillNotAttach) {
  hdiutil_.set(1);
  EXPECT_EQ(unpack_disk_image(image(), build(), tools()).error(), texts::disk_image_not_attached);
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_TRUE(left_beside_build().empty());
}

TEST_F(UnpackDiskImage, DetachesWhenTheBundleIsMissingOrNotAFolder) {
  const std::pair<const char*, const char*> images[] = {
      {"no bundle", "case \"$1\" in attach) mkdir \"$6/Other.app\" ;; detach) rm -rf \"$3\"/* ;; esac"},
      {"bundle is a link",
       "case \"$1\" in attach) mkdir \"$6/real\" && ln -s real \"$6/Quenlari.app\" ;; detach) rm -rf \"$3\"/* ;; "
       "esac"},
      {"bundle is a file", "case \"$1\" in attach) echo x > \"$6/Quenlari.app\" ;; detach) rm -rf \"$3\"/* ;; esac"},
  };
  for (const auto& [label, script] : images) {
    SCOPED_TRACE(label);
    hdiutil_.set(0, script);
    fs::remove_all(tools_dir_.path() / "all.calls");
    EXPECT_EQ(unpack_disk_image(image(), build(), tools()).error(), texts::program_write_failed);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].at(1), "detach");
    EXPECT_TRUE(fs::is_empty(build()));
    EXPECT_TRUE(left_beside_build().empty());
  }
}

TEST_F(UnpackDiskImage, DetachesWhenTheCopyFails) {
  ditto_.set(1);
  EXPECT_EQ(unpack_disk_image(image(), build(), tools()).error(), texts::program_write_failed);
  ASSERT_EQ(calls().size(), 3u);
  EXPECT_EQ(calls()[2].at(1), "detach");
  EXPECT_TRUE(left_beside_build().empty());
}

TEST_F(UnpackDiskImage, LeavesTheMountPointWhenDetachFails) {
  hdiutil_.set(0, "case \"$1\" in attach) mkdir -p \"$6/Quenlari.app\" ;; detach) exit 1 ;; esac");
  EXPECT_EQ(unpack_disk_image(image(), build(), tools()).error(), texts::disk_image_not_detached);
  EXPECT_TRUE(fs::is_directory(build() / "Quenlari.app"));  // copied, yet the detach decides
  EXPECT_TRUE(fs::is_directory(mount_point() / "Quenlari.app"));
}

TEST_F(UnpackDiskImage, FailsWithoutToolsOrAPlaceForTheMountPoint) {
  PlatformTools absent = tools();
  absent.hdiutil = tools_dir_.path() / "no-such-tool";
  EXPECT_EQ(unpack_disk_image(image(), build(), absent).error(), texts::disk_image_not_attached);
  EXPECT_TRUE(left_beside_build().empty());

  EXPECT_EQ(unpack_disk_image(image(), work_.path() / "missing" / "build-Ab12Cd", tools()).error(),
            texts::program_write_failed);
  EXPECT_TRUE(calls().empty());
}

TEST_F(UnpackDiskImage, IsTheRouteOfThePhotoEditorOnly) {
  Package package;
  package.product = "photo";
  package.platform = "macos";
  EXPECT_TRUE(unpack_package(image(), build(), package, tools()));
  EXPECT_EQ(calls().size(), 3u);

  // Every other package is a zip archive, whatever its name says.
  for (const auto& [product, platform] : {std::pair{"video", "macos"}, std::pair{"photo", "windows"}}) {
    const fs::path zip = work_.path() / "package.zip";
    testing::write_file(zip, raw_zip({file(std::string(product) + ".txt", "x")}));
    package.product = product;
    package.platform = platform;
    EXPECT_TRUE(unpack_package(zip, build(), package, tools()));
    EXPECT_TRUE(fs::exists(build() / (std::string(product) + ".txt")));
  }
  EXPECT_EQ(calls().size(), 3u);
}

// Once with the stand-ins of tools/platform, where this build made them.
TEST(UnpackDiskImageStandIns, CopiesTheBundleOutOfATarImage) {
  const fs::path stand_ins = testing::stand_in_folder();
  if (!fs::exists(stand_ins / "hdiutil") || !fs::exists(stand_ins / "ditto")) GTEST_SKIP() << "no stand-ins";
  fs::path tar;
  for (const char* candidate : {"/usr/bin/tar", "/bin/tar"}) {
    if (fs::exists(candidate)) tar = candidate;
  }
  if (tar.empty()) GTEST_SKIP() << "no tar";

  TempDir temporary;
  TempDir work;
  testing::ScopedEnv tmpdir("TMPDIR", temporary.path().string());
  const fs::path source = work.path() / "source";
  fs::create_directories(source / "Quenlari.app/Contents/MacOS");
  testing::write_file(source / "Quenlari.app/Contents/Info.plist", "plist");
  testing::write_file(source / "Quenlari.app/Contents/MacOS/Quenlari", "#!/bin/sh\n");
  fs::permissions(source / "Quenlari.app/Contents/MacOS/Quenlari", fs::perms::owner_all);
  const fs::path image = work.path() / "photo.dmg";
  ASSERT_TRUE(
      platform::run_tool(tar, {"--format=ustar", "-cf", image.string(), "-C", source.string(), "Quenlari.app"}));
  fs::create_directory(work.path() / "build");

  const PlatformTools tools = testing::stand_in_tools();
  ASSERT_TRUE(unpack_disk_image(image, work.path() / "build", tools));
  EXPECT_EQ(testing::read_file(work.path() / "build/Quenlari.app/Contents/Info.plist"), "plist");
  EXPECT_NE(
      fs::status(work.path() / "build/Quenlari.app/Contents/MacOS/Quenlari").permissions() & fs::perms::owner_exec,
      fs::perms::none);
  EXPECT_EQ(tree_of(temporary.path()), std::set<std::string>{});
}

}  // namespace
}  // namespace quenlari
