// quenlari-bench-package: a signed zip package with random (incompressible) and text-like
// (compressible) files, the mix a real program's bundle has, for the install benchmark.
//
//   quenlari-bench-package --product P --version V --key signing.key --out FILE.zip
//                          --random-files N --random-bytes B --text-files N --text-bytes B
//
// Prints {"size":…,"sha256":"…","unpacked":…}.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bundle_tools.hpp"

namespace {

namespace fs = std::filesystem;
namespace bundle = quenlari::bundle;

int usage() {
  std::fputs(
      "usage: quenlari-bench-package --product P --version V --key signing.key --out FILE.zip\n"
      "                              --random-files N --random-bytes B --text-files N --text-bytes B\n",
      stderr);
  return 2;
}

// Lines of words and numbers: about a third of their size after deflate.
bool write_text_file(const fs::path& path, std::uint64_t bytes, std::uint64_t seed) {
  std::string text;
  text.reserve(bytes + 128);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  static constexpr const char* words[] = {"bundle", "layer",  "brush",  "canvas",   "filter",  "export",  "preset",
                                          "shader", "vector", "stroke", "gradient", "palette", "document"};
  for (std::uint64_t line = 0; text.size() < bytes; ++line) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    text += fmt::format("{:08} {} {} {:06x} {}\n", line, words[(state >> 33) % 13], words[(state >> 41) % 13],
                        (state >> 20) & 0xffffff, (state >> 50) % 1000);
  }
  text.resize(bytes);
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return out.good() && ::chmod(path.c_str(), 0644) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* required : {"--product", "--version", "--key", "--out", "--random-files", "--random-bytes",
                               "--text-files", "--text-bytes"}) {
    if (!options.contains(required)) return usage();
  }
  std::ifstream key_file(options["--key"]);
  std::stringstream key;
  key << key_file.rdbuf();
  if (!key_file) return usage();

  const fs::path out = options["--out"];
  const fs::path work = out.parent_path() / (out.filename().string() + ".work");
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);

  bundle::BundleRecipe recipe;
  recipe.product = options["--product"];
  recipe.version = options["--version"];
  recipe.relative_link = false;  // the hub refuses links in zip archives
  recipe.bulk = {.count = std::strtoull(options["--random-files"].c_str(), nullptr, 10),
                 .bytes_each = std::strtoull(options["--random-bytes"].c_str(), nullptr, 10),
                 .content = bundle::BulkContent::random};
  auto made = bundle::make_bundle(work, recipe);
  if (!made) {
    std::fprintf(stderr, "quenlari-bench-package: %s\n", made.error().c_str());
    return 1;
  }
  const std::uint64_t text_files = std::strtoull(options["--text-files"].c_str(), nullptr, 10);
  const std::uint64_t text_bytes = std::strtoull(options["--text-bytes"].c_str(), nullptr, 10);
  const fs::path text_dir = *made / "Contents/Resources/text";
  fs::create_directories(text_dir);
  ::chmod(text_dir.c_str(), 0755);
  for (std::uint64_t i = 0; i < text_files; ++i) {
    if (!write_text_file(text_dir / fmt::format("text-{:05}.txt", i), text_bytes, i)) {
      std::fputs("quenlari-bench-package: cannot write a text file\n", stderr);
      return 1;
    }
  }
  if (auto signed_ = bundle::sign_bundle(*made, key.str()); !signed_) {
    std::fprintf(stderr, "quenlari-bench-package: %s\n", signed_.error().c_str());
    return 1;
  }
  if (auto packed = bundle::pack_zip(*made, out); !packed) {
    std::fprintf(stderr, "quenlari-bench-package: %s\n", packed.error().c_str());
    return 1;
  }
  std::uint64_t unpacked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(*made)) {
    if (entry.is_regular_file()) unpacked += entry.file_size();
  }
  fs::remove_all(work, ec);
  const auto described = bundle::describe_file(out);
  if (!described) return 1;
  std::printf("{\"size\":%llu,\"sha256\":\"%s\",\"unpacked\":%llu}\n",
              static_cast<unsigned long long>(described->size), described->sha256.c_str(),
              static_cast<unsigned long long>(unpacked));
  return 0;
}
