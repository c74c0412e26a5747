// quenlari-package: makes a signed package for a product and version.
//   quenlari-package --product ID --version V --key signing.key --out FILE
//                    [--bulk-files N --bulk-bytes B [--bulk-content random|compressible]]
// Prints {"size":N,"sha256":"…"} on success.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "bundle_tools.hpp"
#include "tree.hpp"

namespace {

int usage() {
  std::fputs(
      "usage: quenlari-package --product ID --version V --key signing.key --out FILE\n"
      "                        [--bulk-files N --bulk-bytes B [--bulk-content random|compressible]]\n"
      "FILE ends in .dmg for photo (disk-image stand-in), .zip for every other product.\n",
      stderr);
  return 2;
}

bool number(const std::string& text, std::uint64_t& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

int main(int argc, char** argv) {
  namespace bundle = quenlari::bundle;
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name(argv[i]);
    if (i + 1 >= argc || name.substr(0, 2) != "--" || options.count(std::string(name))) return usage();
    options[std::string(name)] = argv[i + 1];
  }
  for (const auto& [name, value] : options)
    if (name != "--product" && name != "--version" && name != "--key" && name != "--out" && name != "--bulk-files" &&
        name != "--bulk-bytes" && name != "--bulk-content")
      return usage();
  if (!options.count("--product") || !options.count("--version") || !options.count("--key") ||
      !options.count("--out"))
    return usage();

  bundle::BundleRecipe recipe;
  recipe.product = options["--product"];
  recipe.version = options["--version"];
  std::uint64_t files = 0;
  if (options.count("--bulk-files") && !number(options["--bulk-files"], files)) return usage();
  if (options.count("--bulk-bytes") && !number(options["--bulk-bytes"], recipe.bulk.bytes_each)) return usage();
  recipe.bulk.count = static_cast<std::size_t>(files);
  if (options.count("--bulk-content")) {
    if (options["--bulk-content"] == "compressible")
      recipe.bulk.content = bundle::BulkContent::compressible;
    else if (options["--bulk-content"] != "random")
      return usage();
  }

  quenlari::UniqueFd key_fd(::open(options["--key"].c_str(), O_RDONLY | O_CLOEXEC));
  if (!key_fd.valid()) {
    std::fprintf(stderr, "quenlari-package: cannot read %s\n", options["--key"].c_str());
    return 1;
  }
  auto key = bundle::tree::read_all(key_fd.get(), 64 * 1024);
  if (!key) {
    std::fprintf(stderr, "quenlari-package: %s\n", key.error().c_str());
    return 1;
  }
  auto made = bundle::make_package(recipe, *key, options["--out"]);
  if (!made) {
    std::fprintf(stderr, "quenlari-package: %s\n", made.error().c_str());
    return 1;
  }
  std::printf("{\"size\":%llu,\"sha256\":\"%s\"}\n", static_cast<unsigned long long>(made->size),
              made->sha256.c_str());
  return 0;
}
