#include "install/code_signature.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "install/program_layout.hpp"
#include "install/unpack.hpp"
#include "platform/child_process.hpp"
#include "support/fake_tool.hpp"
#include "support/stand_in_tools.hpp"
#include "support/temp_home.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using testing::FakeTool;
using testing::TempDir;

TEST(VerifyCodeSignature, AsksForADeepStrictCheck) {
  TempDir dir;
  FakeTool codesign(dir.path(), "codesign");
  PlatformTools tools;
  tools.codesign = codesign.path();
  const fs::path bundle = dir.path() / "build-abc123/Quenlari Video.app";

  EXPECT_TRUE(verify_code_signature(bundle, tools));
  EXPECT_EQ(codesign.calls(),
            (std::vector<std::vector<std::string>>{{"--verify", "--deep", "--strict", bundle.string()}}));

  codesign.set(1);
  EXPECT_EQ(verify_code_signature(bundle, tools).error(), texts::build_refused);
  tools.codesign = dir.path() / "missing";
  EXPECT_EQ(verify_code_signature(bundle, tools).error(), texts::build_refused);
}

// Packages made and signed by the stand-ins' packer, unpacked by the hub, checked by the
// stand-in codesign: the whole route where this build made those programs.
TEST(VerifyCodeSignature, AcceptsSignedPackagesAndRefusesTamperedOnes) {
  const fs::path stand_ins = testing::stand_in_folder();
  for (const char* program : {"quenlari-package", "codesign", "hdiutil", "ditto"}) {
    if (!fs::exists(stand_ins / program)) GTEST_SKIP() << "no " << program;
  }
  const fs::path key = fs::path(build::dev_pki_dir) / "signing.key";
  const PlatformTools tools = testing::stand_in_tools();

  for (const std::string product : {"video", "photo"}) {
    SCOPED_TRACE(product);
    TempDir work;
    const fs::path file = work.path() / (product == "photo" ? "package.dmg" : "package.zip");
    ASSERT_TRUE(platform::run_tool(
        stand_ins / "quenlari-package",
        {"--product", product, "--version", "1.2.3", "--key", key.string(), "--out", file.string()},
        platform::ChildStreams::discard));
    const fs::path build = work.path() / "build-abc123";
    fs::create_directory(build);
    Package package;
    package.product = product;
    package.platform = "macos";
    ASSERT_TRUE(unpack_package(file, build, package, tools));

    fs::path bundle;
    for (const auto& entry : fs::directory_iterator(build)) {
      if (entry.path().extension() == ".app") bundle = entry.path();
    }
    ASSERT_FALSE(bundle.empty());
    EXPECT_TRUE(verify_code_signature(bundle, tools));

    testing::write_file(bundle / "Contents/Info.plist", "tampered");
    EXPECT_EQ(verify_code_signature(bundle, tools).error(), texts::build_refused);
  }
}

}  // namespace
}  // namespace quenlari
