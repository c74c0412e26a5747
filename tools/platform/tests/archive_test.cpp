#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <map>

#include "bundle_tools.hpp"
#include "support/temp_home.hpp"
#include "test_util.hpp"

namespace quenlari::bundle {
namespace {

namespace fs = std::filesystem;
using quenlari::testing::read_file;
using quenlari::testing::TempDir;
using quenlari::testing::write_file;

struct Packed {
  Packed() {
    fs::create_directory(dir.path() / "src");
    auto made = make_bundle(dir.path() / "src", test::recipe("photo", "3.0.0-beta.2"));
    if (!made) throw std::runtime_error(made.error());
    app = *made;
    // A name past ustar's 100-byte field, so the image needs its prefix field.
    const fs::path deep = app / "Contents/Resources" / std::string(60, 'd') / std::string(30, 'e');
    fs::create_directories(deep);
    ::chmod(deep.parent_path().c_str(), 0755);
    ::chmod(deep.c_str(), 0700);
    write_file(deep / (std::string(90, 'f') + ".txt"), "deep");
    ::chmod((deep / (std::string(90, 'f') + ".txt")).c_str(), 0600);
    if (!sign_bundle(app, keys.private_pem)) throw std::runtime_error("cannot sign");
  }
  TempDir dir;
  KeyPair keys = generate_key_pair().value();
  fs::path app;
};

TEST(ZipPackage, KeepsNamesModesAndLinks) {
  Packed p;
  const fs::path zip_file = p.dir.path() / "photo.zip";
  ASSERT_TRUE(pack_zip(p.app, zip_file));

  int code = 0;
  zip_t* za = zip_open(zip_file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  ASSERT_NE(za, nullptr);
  std::map<std::string, std::pair<zip_uint32_t, std::string>> entries;  // name → (mode, data)
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    ASSERT_EQ(zip_file_get_external_attributes(za, index, 0, &system, &attributes), 0);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, index, 0, &st), 0);
    std::string data(static_cast<std::size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen_index(za, index, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, data.data(), data.size()), static_cast<zip_int64_t>(data.size()));
    zip_fclose(f);
    entries[zip_get_name(za, index, ZIP_FL_ENC_RAW)] = {attributes >> 16, data};
  }
  zip_close(za);

  EXPECT_EQ(entries.at("Quenlari.app/").first, unsigned{S_IFDIR | 0755});
  EXPECT_EQ(entries.at("Quenlari.app/Contents/MacOS/").first, unsigned{S_IFDIR | 0755});
  EXPECT_EQ(entries.at("Quenlari.app/Contents/MacOS/Quenlari").first, unsigned{S_IFREG | 0755});
  EXPECT_EQ(entries.at("Quenlari.app/Contents/Info.plist").first, unsigned{S_IFREG | 0644});
  EXPECT_EQ(entries.at("Quenlari.app/Contents/Info.plist").second, read_file(p.app / "Contents/Info.plist"));
  EXPECT_EQ(entries.at("Quenlari.app/Contents/Resources/Data/current"),
            std::pair(unsigned{S_IFLNK | 0777}, std::string("A")));
  EXPECT_EQ(entries.at("Quenlari.app/Contents/_CodeSignature/CodeSignature").second.size(), 64u);
  EXPECT_EQ(entries.size(), 20u);
}

TEST(ImagePackage, UnpacksToTheSameSignedTree) {
  Packed p;
  const fs::path image = p.dir.path() / "photo.dmg";
  ASSERT_TRUE(pack_tar(p.app, image));
  const fs::path into = p.dir.path() / "volume";
  fs::create_directory(into);
  auto unpacked = unpack_tar(image, into);
  ASSERT_TRUE(unpacked) << unpacked.error();

  const fs::path copy = into / "Quenlari.app";
  auto ok = verify_bundle(copy, p.keys.public_pem);  // every mode, digest and link as signed
  EXPECT_TRUE(ok) << ok.error();
  EXPECT_EQ(test::mode_of(copy / "Contents/Resources" / std::string(60, 'd') / std::string(30, 'e')), 0700u);
  EXPECT_EQ(fs::read_symlink(copy / "Contents/Resources/Data/current"), "A");
}

TEST(ImagePackage, RefusesHostileImagesAndWritesNothing) {
  using test::tar_entry;
  struct Case {
    const char* name;
    std::string image;
  };
  const std::vector<Case> cases = {
      {"climbing name", tar_entry("../evil", '0', "x")},
      {"climbing inside a name", tar_entry("Quenlari.app/../../evil", '0', "x")},
      {"absolute name", tar_entry("/tmp/evil", '0', "x")},
      {"link climbing out",
       tar_entry("Quenlari.app/", '5', "", "", 0755) + tar_entry("Quenlari.app/up", '2', "", "../..")},
      {"absolute link", tar_entry("up", '2', "", "/etc")},
      {"link chain climbing out", tar_entry("here", '2', "", ".") + tar_entry("up", '2', "", "here/..")},
      {"file written through a link",
       tar_entry("sub/", '5', "", "", 0755) + tar_entry("l", '2', "", "sub") + tar_entry("l/evil", '0', "x")},
      {"hard link", tar_entry("a", '0', "x") + tar_entry("b", '1', "", "a")},
      {"device", tar_entry("tty", '3')},
      {"fifo", tar_entry("pipe", '6')},
      {"repeated file", tar_entry("a", '0', "x") + tar_entry("a", '0', "y")},
      {"cut short", tar_entry("a", '0', std::string(2000, 'x')).substr(0, 1024)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path into = dir.path() / "m" / "volume";
    fs::create_directories(into);
    write_file(dir.path() / "image.dmg", c.image + (std::string(c.name) == "cut short" ? "" : test::tar_end()));
    EXPECT_FALSE(unpack_tar(dir.path() / "image.dmg", into));
    EXPECT_TRUE(fs::is_empty(into));
    EXPECT_FALSE(fs::exists(dir.path() / "m" / "evil"));
    EXPECT_FALSE(fs::exists(dir.path() / "evil"));
  }
  // A damaged header is refused too.
  TempDir dir;
  std::string image = tar_entry("a", '0', "x") + test::tar_end();
  image[0] = 'b';
  write_file(dir.path() / "image.dmg", image);
  EXPECT_FALSE(unpack_tar(dir.path() / "image.dmg", dir.path()));
}

TEST(Package, PicksTheFormatByProduct) {
  TempDir dir;
  const KeyPair keys = generate_key_pair().value();
  auto dmg = make_package(test::recipe("photo", "1.0.0"), keys.private_pem, dir.path() / "p.dmg");
  ASSERT_TRUE(dmg) << dmg.error();
  EXPECT_EQ(dmg->size, fs::file_size(dir.path() / "p.dmg"));
  EXPECT_EQ(dmg->sha256, describe_file(dir.path() / "p.dmg")->sha256);
  EXPECT_EQ(read_file(dir.path() / "p.dmg").substr(257, 5), "ustar");

  auto zip = make_package(test::recipe("vector", "1.0.0", {3, 70000, BulkContent::compressible}), keys.private_pem,
                          dir.path() / "v.zip");
  ASSERT_TRUE(zip) << zip.error();
  EXPECT_LT(zip->size, 70000u);  // compressible bulk shrinks
  EXPECT_EQ(read_file(dir.path() / "v.zip").substr(0, 2), "PK");

  EXPECT_FALSE(make_package(test::recipe("photo", "1.0.0"), keys.private_pem, dir.path() / "p.zip"));
  EXPECT_FALSE(make_package(test::recipe("video", "1.0.0"), keys.private_pem, dir.path() / "v.dmg"));
  EXPECT_FALSE(make_package(test::recipe("video", "1.0.0"), "not a key", dir.path() / "w.zip"));
  EXPECT_FALSE(fs::exists(dir.path() / "w.zip"));
}

}  // namespace
}  // namespace quenlari::bundle
