#include "main/build_info.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quenlari {
namespace {

RunMode mode_of(std::vector<const char*> args) {
  args.insert(args.begin(), "quenlari-hub");
  return choose_mode(static_cast<int>(args.size()), args.data());
}

TEST(BuildInfo, LineIsByteExact) {
  EXPECT_EQ(build_info_line(),
            R"({"mode":"shipping","name":"Quenlari","product":"hub","products":16,"version":"1.3.0"})");
}

TEST(BuildInfo, OnlyTheExactFirstArgumentSelectsIt) {
  EXPECT_EQ(mode_of({"--quenlari-build-info"}), RunMode::build_info);
  EXPECT_EQ(mode_of({"--quenlari-build-info", "--anything"}), RunMode::build_info);
  for (const char* other : {"--QUENLARI-BUILD-INFO", "--quenlari-build-info=1", "--quenlari-build",
                            "--quenlari-build-info ", "", "-quenlari-build-info"})
    EXPECT_EQ(mode_of({other}), RunMode::window) << other;
  EXPECT_EQ(mode_of({"x", "--quenlari-build-info"}), RunMode::window);
  EXPECT_EQ(mode_of({}), RunMode::window);
}

}  // namespace
}  // namespace quenlari
