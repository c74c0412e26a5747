#pragma once
// Helpers shared by the platform tool tests: running a stand-in, writing raw tar entries.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bundle_tools.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace quenlari::bundle::test {

// g++ 12 warns about designated initializers that leave fields out, so recipes are made here.
inline BundleRecipe recipe(std::string product, std::string version, BulkFiles bulk = {},
                           std::string bundle_name = {}) {
  BundleRecipe out;
  out.product = std::move(product);
  out.version = std::move(version);
  out.bulk = bulk;
  out.bundle_name = std::move(bundle_name);
  return out;
}

inline std::filesystem::path tool(const std::string& name) {
  return std::filesystem::path(HUB_PLATFORM_TOOLS_DIR) / name;
}

// Exit status of the program, or -1 when it could not be run or did not exit.
inline int run(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0xffffu;
}

// One ustar entry with any name, kind and body, for images no honest packer would make.
inline std::string tar_entry(const std::string& name, char type, const std::string& body = {},
                             const std::string& link = {}, unsigned mode = 0644) {
  std::string h(512, '\0');
  std::memcpy(h.data(), name.data(), std::min<std::size_t>(name.size(), 100));
  std::snprintf(h.data() + 100, 8, "%07o", mode);
  std::snprintf(h.data() + 108, 8, "%07o", 0u);
  std::snprintf(h.data() + 116, 8, "%07o", 0u);
  std::snprintf(h.data() + 124, 12, "%011zo", body.size());
  std::snprintf(h.data() + 136, 12, "%011o", 0u);
  h[156] = type;
  std::memcpy(h.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
  std::memcpy(h.data() + 257,
              "ustar\0"
              "00",
              8);
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32u : static_cast<unsigned char>(h[i]);
  std::snprintf(h.data() + 148, 8, "%06o", sum);
  h[155] = ' ';
  std::string padded = body;
  padded.resize((body.size() + 511) / 512 * 512, '\0');
  return h + padded;
}

inline std::string tar_end() { return std::string(1024, '\0'); }

}  // namespace quenlari::bundle::test
