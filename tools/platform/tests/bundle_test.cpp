#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "bundle_tools.hpp"
#include "support/temp_home.hpp"
#include "test_util.hpp"

namespace quenlari::bundle {
namespace {

namespace fs = std::filesystem;
using quenlari::testing::read_file;
using quenlari::testing::TempDir;
using quenlari::testing::write_file;

const KeyPair& vendor_keys() {
  static const KeyPair keys = generate_key_pair().value();
  return keys;
}
const KeyPair& other_keys() {
  static const KeyPair keys = generate_key_pair().value();
  return keys;
}

// A signed photo bundle with a link and bulk files in a fresh folder.
struct SignedApp {
  SignedApp() {
    auto made = make_bundle(dir.path(), test::recipe("photo", "2.4.1", {2, 5000, BulkContent::random}));
    if (!made) throw std::runtime_error(made.error());
    app = *made;
    resign();
  }
  void resign() const {
    if (!sign_bundle(app, keys.private_pem)) throw std::runtime_error("cannot sign");
  }
  Result<void> verify() const { return verify_bundle(app, keys.public_pem); }
  fs::path contents() const { return app / "Contents"; }
  fs::path resources() const { return app / "Contents/Resources"; }

  TempDir dir;
  const KeyPair& keys = vendor_keys();
  const KeyPair& other = other_keys();
  fs::path app;
};

class SignedBundle : public ::testing::Test, protected SignedApp {};

TEST_F(SignedBundle, VerifiesWithItsKeyOnly) {
  EXPECT_EQ(app.filename(), "Quenlari.app");
  EXPECT_TRUE(fs::is_symlink(app / "Contents/Resources/Data/current"));
  EXPECT_EQ(test::mode_of(app / "Contents/MacOS/Quenlari"), 0755u);
  auto ok = verify();
  EXPECT_TRUE(ok) << ok.error();
  EXPECT_FALSE(verify_bundle(app, other.public_pem));
}

TEST(SignedBundleChanges, AreAllRefused) {
  struct Case {
    const char* name;
    std::function<void(SignedApp&)> change;  // each case gets a fresh bundle
    const char* reason;
  };
  const auto link_then_resign = [](const char* at, const char* target) {
    return [at, target](SignedApp& b) {
      fs::create_symlink(target, b.resources() / at);
      b.resign();
    };
  };
  const std::vector<Case> cases = {
      {"changed byte",
       [](SignedApp& b) {
         std::string text = read_file(b.contents() / "Info.plist");
         text[10] ^= 1;
         write_file(b.contents() / "Info.plist", text);
       },
       "changed contents: Contents/Info.plist"},
      {"extra file", [](SignedApp& b) { write_file(b.resources() / "extra.txt", "x"); },
       "not listed: Contents/Resources/extra.txt"},
      {"missing file", [](SignedApp& b) { fs::remove(b.resources() / "Data/A/about.txt"); },
       "missing: Contents/Resources/Data/A/about.txt"},
      {"changed mode", [](SignedApp& b) { ::chmod((b.contents() / "MacOS/Quenlari").c_str(), 0644); },
       "changed mode: Contents/MacOS/Quenlari"},
      {"file turned link",
       [](SignedApp& b) {
         fs::remove(b.resources() / "AppIcon.icns");
         fs::create_symlink("Data/A/about.txt", b.resources() / "AppIcon.icns");
       },
       "changed kind: Contents/Resources/AppIcon.icns"},
      {"changed link",
       [](SignedApp& b) {
         fs::remove(b.resources() / "Data/current");
         fs::create_symlink("A/about.txt", b.resources() / "Data/current");
       },
       "changed link: Contents/Resources/Data/current"},
      {"absolute link", link_then_resign("abs", "/etc/passwd"), "link leads out"},
      {"link climbing out", link_then_resign("up", "../../.."), "link leads out"},
      // "here" is the folder itself, so here/../../.. climbs one level above the bundle,
      // although the text alone seems to stay inside.
      {"link chain climbing out",
       [](SignedApp& b) {
         fs::create_symlink(".", b.resources() / "here");
         fs::create_symlink("here/../../..", b.resources() / "up");
         b.resign();
       },
       "link leads out of the bundle: Contents/Resources/up"},
      {"bad signature",
       [](SignedApp& b) {
         std::string sig = read_file(b.contents() / "_CodeSignature/CodeSignature");
         sig[0] ^= 1;
         write_file(b.contents() / "_CodeSignature/CodeSignature", sig);
       },
       "signature does not verify"},
      {"edited manifest",
       [](SignedApp& b) {
         std::string manifest = read_file(b.contents() / "_CodeSignature/CodeResources");
         manifest.replace(manifest.find("\"mode\":493"), 10, "\"mode\":511");
         write_file(b.contents() / "_CodeSignature/CodeResources", manifest);
       },
       "signature does not verify"},
      {"signed by another key", [](SignedApp& b) { ASSERT_TRUE(sign_bundle(b.app, b.other.private_pem)); },
       "signature does not verify"},
      {"extra file beside the signature", [](SignedApp& b) { write_file(b.contents() / "_CodeSignature/more", ""); },
       "unexpected entries"},
      {"unsigned", [](SignedApp& b) { fs::remove_all(b.contents() / "_CodeSignature"); }, "not signed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedApp b;
    ASSERT_TRUE(b.verify());
    c.change(b);
    auto result = b.verify();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.reason), std::string::npos) << result.error();
  }
}

TEST_F(SignedBundle, ALinkToTheBundleIsNotFollowed) {
  const fs::path elsewhere = dir.path() / "Elsewhere.app";
  fs::create_directory_symlink(app, elsewhere);
  EXPECT_FALSE(verify_bundle(elsewhere, keys.public_pem));
}

TEST_F(SignedBundle, ChecksNestedBundlesDeeply) {
  const fs::path items = app / "Contents/Library/LoginItems";
  fs::create_directories(items);
  ::chmod((app / "Contents/Library").c_str(), 0755);
  ::chmod(items.c_str(), 0755);
  auto helper = make_bundle(items, test::recipe("video", "1.0.0", {}, "Helper.app"));
  ASSERT_TRUE(helper) << helper.error();

  ASSERT_TRUE(sign_bundle(*helper, keys.private_pem));
  resign();
  auto good = verify();
  EXPECT_TRUE(good) << good.error();

  // The vendor's outer signature cannot vouch for a nested bundle signed by someone else.
  ASSERT_TRUE(sign_bundle(*helper, other.private_pem));
  resign();
  auto bad = verify();
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("Contents/Library/LoginItems/Helper.app: signature does not verify"), std::string::npos)
      << bad.error();
}

TEST(BundleMaker, NamesExecutablesAndRefusesUnsafeRecipes) {
  EXPECT_EQ(executable_name("photo"), "Quenlari");
  EXPECT_EQ(executable_name("vector"), "QuenlariVector");
  EXPECT_EQ(executable_name("video"), "quenlari-video");
  EXPECT_EQ(default_bundle_name("sheets"), "quenlari-sheets.app");

  TempDir dir;
  EXPECT_FALSE(make_bundle(dir.path(), test::recipe("photo", "1.0'; rm -rf ~; '")));
  EXPECT_FALSE(make_bundle(dir.path(), test::recipe("../x", "1.0.0")));
  EXPECT_FALSE(make_bundle(dir.path(), test::recipe("photo", "1.0.0", {}, "../X.app")));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  ASSERT_TRUE(make_bundle(dir.path(), test::recipe("photo", "1.0.0")));
  EXPECT_FALSE(make_bundle(dir.path(), test::recipe("photo", "1.0.0")));  // exists
}

TEST(InfoPlist, FindsTheExecutableName) {
  EXPECT_EQ(bundle_executable("<dict><key>CFBundleExecutable</key>\n\t<string>A&amp;B</string></dict>").value_or(""),
            "A&B");
  EXPECT_FALSE(bundle_executable("<dict><key>CFBundleName</key><string>A</string></dict>"));
  EXPECT_FALSE(bundle_executable("<key>CFBundleExecutable</key><string></string>"));
  EXPECT_FALSE(bundle_executable("<key>CFBundleExecutable</key><integer>1</integer>"));
}

}  // namespace
}  // namespace quenlari::bundle
