#pragma once
// Program folders with recorded builds, for the activation and launch tests.
#include <sys/resource.h>

#include <cassert>
#include <csignal>
#include <filesystem>
#include <string>

#include "install/activation.hpp"
#include "install/program_layout.hpp"
#include "support/temp_home.hpp"

namespace quenlari::testing {

// A minimal bundle that passes the bundle checks for `product`: <build>/<name>/Contents with
// Info.plist and MacOS/<executable>. Returns the bundle's path.
inline std::filesystem::path make_bundle(const std::filesystem::path& build_folder, std::string_view product,
                                         const std::string& name = "Program.app") {
  const std::filesystem::path bundle = build_folder / name;
  std::filesystem::create_directories(bundle / "Contents" / "MacOS");
  write_file(bundle / "Contents" / "Info.plist", "<plist/>");
  write_file(bundle / "Contents" / "MacOS" / executable_name(product), "#!/bin/sh\n");
  return bundle;
}

// Makes every write beyond `bytes` into a file fail (EFBIG) for the object's lifetime: a way to
// make a record write fail that works even for root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// A temporary home with the program folder of one product created in it.
class ProgramFolder {
 public:
  explicit ProgramFolder(std::string product = "video") : product_(std::move(product)) {
    auto folder = program_directory(product_);
    assert(folder);
    folder_ = *folder;
    std::filesystem::create_directories(folder_);
  }
  const std::filesystem::path& home() const { return home_.path(); }
  const std::filesystem::path& path() const { return folder_; }
  const std::string& product() const { return product_; }
  // A build folder holding a usable bundle; returns the bundle's path.
  std::filesystem::path add_build(const std::string& directory) const {
    return make_bundle(folder_ / directory, product_);
  }
  void record(const Selection& selection) const { write_file(folder_ / "active.json", encode_selection(selection)); }
  bool has(const std::string& name) const { return std::filesystem::exists(folder_ / name); }

 private:
  TempHome home_;
  std::string product_;
  std::filesystem::path folder_;
};

}  // namespace quenlari::testing
