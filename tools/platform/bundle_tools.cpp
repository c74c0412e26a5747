#include "bundle_tools.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "crypto.hpp"
#include "tree.hpp"

namespace quenlari::bundle {
namespace {

bool only(std::string_view text, std::string_view extra) {
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (extra.find(c) != std::string_view::npos);
    if (!ok) return false;
  }
  return true;
}

// Product ids and versions end up inside a shell script and a plist: only plain characters.
Result<void> check_recipe(const BundleRecipe& recipe, const std::string& name) {
  if (recipe.product.empty() || recipe.product.size() > 64 || !only(recipe.product, ""))
    return error("product id must be lower-case letters and digits");
  if (recipe.version.empty() || recipe.version.size() > 128 || !only(recipe.version, "ABCDEFGHIJKLMNOPQRSTUVWXYZ.+-"))
    return error("version must be letters, digits, '.', '+' or '-'");
  if (name.size() <= 4 || name.substr(name.size() - 4) != ".app" || name.find('/') != std::string::npos ||
      name.front() == '.')
    return error("bundle name must be a plain name ending in .app");
  return {};
}

Result<void> make_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 || ::chmod(path.c_str(), 0755) != 0)
    return os_error("cannot create " + path.string());
  return {};
}

Result<void> make_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return os_error("cannot create " + path.string());
  if (auto r = tree::write_all(fd.get(), bytes); !r) return r;
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0 || !fd.close())
    return os_error("cannot write " + path.string());
  return {};
}

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void fill_random(std::string& chunk, std::uint64_t& state) {
  for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
    const std::uint64_t v = splitmix(state);
    for (std::size_t b = 0; b < 8; ++b) chunk[i + b] = static_cast<char>((v >> (8 * b)) & 0xff);
  }
}

Result<void> make_bulk_file(const std::filesystem::path& path, const BulkFiles& bulk, std::size_t index) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return os_error("cannot create " + path.string());
  std::string chunk(1u << 20, '\0');
  std::uint64_t state = 0x51f15eedULL + index;
  if (bulk.content == BulkContent::compressible) {
    chunk.clear();
    while (chunk.size() < (1u << 20))
      chunk += fmt::format("Quenlari bulk data, file {:05}, line {:08}\n", index, chunk.size() / 48);
    chunk.resize(1u << 20);
  }
  for (std::uint64_t left = bulk.bytes_each; left > 0;) {
    if (bulk.content == BulkContent::random) fill_random(chunk, state);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    if (auto r = tree::write_all(fd.get(), std::string_view(chunk.data(), n)); !r) return r;
    left -= n;
  }
  if (::fchmod(fd.get(), 0644) != 0 || !fd.close()) return os_error("cannot write " + path.string());
  return {};
}

std::string info_plist(const BundleRecipe& recipe) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n"
      "\t<key>CFBundleExecutable</key>\n\t<string>{0}</string>\n"
      "\t<key>CFBundleIdentifier</key>\n\t<string>com.quenlari.{1}</string>\n"
      "\t<key>CFBundleName</key>\n\t<string>{0}</string>\n"
      "\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n"
      "\t<key>CFBundleShortVersionString</key>\n\t<string>{2}</string>\n"
      "\t<key>CFBundleVersion</key>\n\t<string>{2}</string>\n"
      "\t<key>LSMinimumSystemVersion</key>\n\t<string>12.0</string>\n"
      "</dict>\n</plist>\n",
      executable_name(recipe.product), recipe.product, recipe.version);
}

std::string launcher_script(const BundleRecipe& recipe) {
  // Product and version were checked to be plain characters; quoted all the same.
  return fmt::format(
      "#!/bin/sh\n"
      "# Stand-in program: notes that it started, then stays alive for a while.\n"
      "log=\"${{QUENLARI_LAUNCH_LOG:-$HOME/.quenlari-launches.log}}\"\n"
      "printf 'started %s %s %s\\n' '{}' '{}' \"$$\" >> \"$log\"\n"
      "exec sleep 30\n",
      recipe.product, recipe.version);
}

Result<void> fill_bundle(const std::filesystem::path& app, const BundleRecipe& recipe) {
  const auto contents = app / "Contents";
  const auto resources = contents / "Resources";
  for (const auto& folder : {contents, contents / "MacOS", resources, resources / "en.lproj", resources / "Data",
                             resources / "Data" / "A"})
    if (auto r = make_folder(folder); !r) return r;
  if (auto r = make_file(contents / "Info.plist", info_plist(recipe), 0644); !r) return r;
  if (auto r = make_file(contents / "PkgInfo", "APPL????", 0644); !r) return r;
  if (auto r = make_file(contents / "MacOS" / executable_name(recipe.product), launcher_script(recipe), 0755); !r)
    return r;
  if (auto r = make_file(resources / "en.lproj" / "InfoPlist.strings",
                         fmt::format("CFBundleName = \"{}\";\n", executable_name(recipe.product)), 0644);
      !r)
    return r;
  if (auto r = make_file(resources / "Data" / "A" / "about.txt",
                         fmt::format("{} {}\n", recipe.product, recipe.version), 0644);
      !r)
    return r;
  std::string icon(4096, '\0');
  std::uint64_t state = recipe.product.size();
  fill_random(icon, state);
  if (auto r = make_file(resources / "AppIcon.icns", icon, 0644); !r) return r;
  if (recipe.relative_link && ::symlink("A", (resources / "Data" / "current").c_str()) != 0)
    return os_error("cannot create the resource link");
  if (recipe.bulk.count > 0) {
    if (auto r = make_folder(resources / "bulk"); !r) return r;
    for (std::size_t i = 1; i <= recipe.bulk.count; ++i)
      if (auto r = make_bulk_file(resources / "bulk" / fmt::format("data-{:05}.bin", i), recipe.bulk, i); !r)
        return r;
  }
  return {};
}

void remove_tree(const std::filesystem::path& path) {
  if (auto emptied = empty_folder(path)) (void)::rmdir(path.c_str());
}

}  // namespace

std::string executable_name(std::string_view product) {
  if (product == "photo") return "Quenlari";
  if (product == "vector") return "QuenlariVector";
  return "quenlari-" + std::string(product);
}

std::string default_bundle_name(std::string_view product) {
  return product == "photo" ? std::string("Quenlari.app") : executable_name(product) + ".app";
}

Result<std::filesystem::path> make_bundle(const std::filesystem::path& parent, const BundleRecipe& recipe) {
  const std::string name = recipe.bundle_name.empty() ? default_bundle_name(recipe.product) : recipe.bundle_name;
  if (auto ok = check_recipe(recipe, name); !ok) return std::unexpected(ok.error());
  const auto app = parent / name;
  if (auto r = make_folder(app); !r) return std::unexpected(r.error());
  if (auto filled = fill_bundle(app, recipe); !filled) {
    remove_tree(app);
    return std::unexpected(filled.error());
  }
  return app;
}

Result<PackageFile> describe_file(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return os_error("cannot open " + file.string());
  PackageFile out;
  auto digest = sha256_hex(fd.get(), out.size);
  if (!digest) return std::unexpected(digest.error());
  out.sha256 = std::move(*digest);
  return out;
}

Result<PackageFile> make_package(BundleRecipe recipe, std::string_view private_key_pem,
                                 const std::filesystem::path& out_file) {
  const bool image = recipe.product == "photo";
  if (out_file.extension() != (image ? ".dmg" : ".zip"))
    return error(image ? "the photo editor's package must end in .dmg" : "a package must end in .zip");
  if (image) {
    if (!recipe.bundle_name.empty() && recipe.bundle_name != "Quenlari.app")
      return error("the photo editor's bundle is Quenlari.app");
  } else {
    recipe.relative_link = false;  // the hub refuses links in zip archives
  }

  std::error_code ec;
  const auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) return error("no temporary folder");
  std::string pattern = (tmp / "quenlari-package-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return os_error("cannot create a work folder");
  const std::filesystem::path work = pattern;

  const auto dir = out_file.parent_path().empty() ? std::filesystem::path(".") : out_file.parent_path();
  std::string partial = (dir / ("." + out_file.filename().string() + ".XXXXXX")).string();
  bool have_partial = false;
  Result<void> made = [&]() -> Result<void> {
    auto bundle = make_bundle(work, recipe);
    if (!bundle) return std::unexpected(bundle.error());
    if (auto r = sign_bundle(*bundle, private_key_pem); !r) return r;
    const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) return os_error("cannot create " + out_file.string());
    ::close(fd);
    have_partial = true;
    if (auto r = image ? pack_tar(*bundle, partial) : pack_zip(*bundle, partial); !r) return r;
    if (::chmod(partial.c_str(), 0644) != 0 || ::rename(partial.c_str(), out_file.c_str()) != 0)
      return os_error("cannot move the package to " + out_file.string());
    have_partial = false;
    return {};
  }();
  remove_tree(work);
  if (have_partial) (void)::unlink(partial.c_str());
  if (!made) return std::unexpected(made.error());
  return describe_file(out_file);
}

}  // namespace quenlari::bundle
