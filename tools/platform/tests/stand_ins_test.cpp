// The stand-in programs, run as the hub runs them: by absolute path, judged by exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "bundle_tools.hpp"
#include "support/temp_home.hpp"
#include "test_util.hpp"

namespace quenlari::bundle {
namespace {

namespace fs = std::filesystem;
using quenlari::testing::read_file;
using quenlari::testing::ScopedEnv;
using quenlari::testing::TempDir;
using quenlari::testing::write_file;
using test::run;
using test::tool;

// The development signing key, whose public half the codesign stand-in has built in.
std::string vendor_key() { return read_file(HUB_SIGNING_KEY_FILE); }

fs::path signed_photo(const fs::path& parent) {
  auto app = make_bundle(parent, test::recipe("photo", "2.4.1"));
  if (!app || !sign_bundle(*app, vendor_key())) throw std::runtime_error("cannot make a bundle");
  return *app;
}

TEST(Codesign, JudgesBundlesByExitStatus) {
  TempDir dir;
  const fs::path app = signed_photo(dir.path());
  EXPECT_EQ(run(tool("codesign"), {"--verify", "--deep", "--strict", app.string()}), 0);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--verify", "--strict", "--deep", app.string()}, {"--verify", app.string()}, {}})
    EXPECT_EQ(run(tool("codesign"), args), 2);
  write_file(app / "Contents/Resources/extra", "");
  EXPECT_EQ(run(tool("codesign"), {"--verify", "--deep", "--strict", app.string()}), 1);
  EXPECT_EQ(run(tool("codesign"), {"--verify", "--deep", "--strict", (dir.path() / "none.app").string()}), 1);
}

class Hdiutil : public ::testing::Test {
 protected:
  void SetUp() override {
    mount.emplace(dir.path() / "mnt");
    fs::create_directory(*mount);
    auto made = make_package(test::recipe("photo", "2.4.1"), vendor_key(), image);
    ASSERT_TRUE(made) << made.error();
  }
  int attach(const fs::path& file) {
    return run(tool("hdiutil"),
               {"attach", "-readonly", "-nobrowse", "-quiet", "-mountpoint", mount->string(), file.string()});
  }
  int detach() { return run(tool("hdiutil"), {"detach", "-quiet", mount->string()}); }

  TempDir dir;
  std::optional<fs::path> mount;
  fs::path image = dir.path() / "photo.dmg";
};

TEST_F(Hdiutil, AttachCopyVerifyDetachAsTheHubDoes) {
  ASSERT_EQ(attach(image), 0);
  const fs::path volume_app = *mount / "Quenlari.app";
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(volume_app)));
  EXPECT_EQ(test::mode_of(*mount) & 0222, 0u);
  EXPECT_EQ(attach(image), 1);  // already attached: not empty

  const fs::path build = dir.path() / "build-abc123";
  fs::create_directory(build);
  ASSERT_EQ(run(tool("ditto"), {volume_app.string(), (build / "Quenlari.app").string()}), 0);
  EXPECT_EQ(run(tool("codesign"), {"--verify", "--deep", "--strict", (build / "Quenlari.app").string()}), 0);

  EXPECT_EQ(detach(), 0);
  EXPECT_TRUE(fs::is_directory(*mount));
  EXPECT_TRUE(fs::is_empty(*mount));
  EXPECT_NE(test::mode_of(*mount) & 0200, 0u);
  EXPECT_EQ(detach(), 1);  // nothing attached any more
}

TEST_F(Hdiutil, RefusesHostileImagesAndStrangeFolders) {
  write_file(dir.path() / "evil.dmg", test::tar_entry("../evil", '0', "x") + test::tar_end());
  EXPECT_EQ(attach(dir.path() / "evil.dmg"), 1);
  EXPECT_TRUE(fs::is_empty(*mount));
  EXPECT_FALSE(fs::exists(dir.path() / "evil"));
  EXPECT_EQ(attach(dir.path() / "missing.dmg"), 1);

  // Detach empties only a folder that attach made a volume of.
  write_file(*mount / "keep", "");
  EXPECT_EQ(detach(), 1);
  EXPECT_TRUE(fs::exists(*mount / "keep"));

  EXPECT_EQ(run(tool("hdiutil"), {"attach", mount->string(), image.string()}), 2);
  EXPECT_EQ(run(tool("hdiutil"), {"detach", mount->string()}), 2);
}

TEST(Ditto, CopiesModesAndLinksWithoutFollowing) {
  TempDir dir;
  const fs::path src = dir.path() / "src";
  fs::create_directories(src / "locked");
  write_file(src / "run", "#!/bin/sh\n");
  write_file(src / "secret", "s");
  write_file(src / "locked/inside", "i");
  ::chmod((src / "run").c_str(), 0751);
  ::chmod((src / "secret").c_str(), 0600);
  ::chmod((src / "locked").c_str(), 0555);
  fs::create_symlink("locked/inside", src / "rel");
  fs::create_symlink("/etc/passwd", src / "abs");

  const fs::path dst = dir.path() / "dst";
  ASSERT_EQ(run(tool("ditto"), {src.string(), dst.string()}), 0);
  for (const char* name : {"", "run", "secret", "locked", "locked/inside"})
    EXPECT_EQ(test::mode_of(dst / name), test::mode_of(src / name)) << name;
  EXPECT_EQ(read_file(dst / "locked/inside"), "i");
  EXPECT_EQ(fs::read_symlink(dst / "rel"), "locked/inside");
  EXPECT_EQ(fs::read_symlink(dst / "abs"), "/etc/passwd");

  EXPECT_NE(run(tool("ditto"), {src.string(), dst.string()}), 0);  // target exists
  EXPECT_NE(run(tool("ditto"), {(dir.path() / "none").string(), (dir.path() / "x").string()}), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

class Open : public ::testing::Test {
 protected:
  int open(const fs::path& app) { return run(tool("open"), {app.string()}); }
  std::string log_text() {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TempDir dir;
  fs::path log = dir.path() / "launches.log";
  ScopedEnv env{"QUENLARI_LAUNCH_LOG", log.string()};
};

TEST_F(Open, StartsTheExecutableDetached) {
  const fs::path app = signed_photo(dir.path());
  ASSERT_EQ(open(app), 0);
  // `open` returns once the program runs; its note may land a moment later.
  const std::regex line("started photo 2\\.4\\.1 ([0-9]+)\n");
  std::smatch match;
  std::string text;
  for (int i = 0; i < 200 && !std::regex_match(text = log_text(), match, line); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::regex_match(text, match, line)) << text;
  const pid_t pid = static_cast<pid_t>(std::stol(match[1]));
  EXPECT_EQ(::getsid(pid), pid);  // a session of its own
  ::kill(pid, SIGTERM);
}

TEST_F(Open, RefusesExecutablesOutsideTheBundleOrUnstartable) {
  struct Case {
    const char* name;
    std::string executable;
    std::function<void(const fs::path& macos)> prepare;
  };
  const std::vector<Case> cases = {
      {"slash", "../MacOS/Quenlari", [](const fs::path&) {}},
      {"dot dot", "..", [](const fs::path&) {}},
      {"link leading out", "Out", [](const fs::path& macos) { fs::create_symlink("/bin/true", macos / "Out"); }},
      {"missing", "Absent", [](const fs::path&) {}},
      {"not executable", "Plain",
       [](const fs::path& macos) {
         write_file(macos / "Plain", "#!/bin/sh\ntrue\n");
         ::chmod((macos / "Plain").c_str(), 0644);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir parent;
    const fs::path app = signed_photo(parent.path());
    std::string plist = read_file(app / "Contents/Info.plist");
    plist.replace(plist.find("<string>Quenlari</string>"), 26, "<string>" + c.executable + "</string>");
    write_file(app / "Contents/Info.plist", plist);
    c.prepare(app / "Contents/MacOS");
    EXPECT_NE(open(app), 0);
  }
  EXPECT_EQ(run(tool("open"), {}), 2);
  EXPECT_EQ(log_text(), "");
}

}  // namespace
}  // namespace quenlari::bundle
