#include "publishing.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "account_rules.hpp"
#include "bundle_tools.hpp"
#include "catalog.hpp"
#include "secrets.hpp"

namespace quenlari::service {

namespace {

// Versions of the first builds, so the library shows a little variety.
std::string_view first_version(std::string_view product) {
  if (product == "photo") return "2.4.1";
  if (product == "vector") return "1.8.0";
  if (product == "video") return "3.0.2";
  if (product == "cad") return "0.9.0-beta.2";
  return "1.0.0";
}

// Moves a finished file to DIR/packages/<sha256><suffix>; an identical file there is reused.
Result<std::string> store_package(const std::filesystem::path& packages, const std::filesystem::path& temporary,
                                  const std::string& sha256, std::string_view suffix) {
  const std::string name = sha256 + std::string(suffix);
  std::error_code error;
  std::filesystem::rename(temporary, packages / name, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return failure(fmt::format("cannot store the package as {}", (packages / name).string()));
  }
  return name;
}

}  // namespace

std::string_view package_suffix(std::string_view product) { return product == "photo" ? ".dmg" : ".zip"; }

std::string package_filename(std::string_view product, std::string_view version, std::string_view architecture) {
  const std::string base = bundle::executable_name(product);
  if (architecture == kArchitecture) return fmt::format("{}-{}{}", base, version, package_suffix(product));
  return fmt::format("{}-{}-{}{}", base, version, architecture, package_suffix(product));
}

Result<std::string> read_text_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return failure(fmt::format("cannot read {}", file.string()));
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return failure(fmt::format("cannot read {}", file.string()));
  return text.str();
}

Result<ReleaseRecord> publish(Store& store, const PublishRequest& request, std::string_view signing_key_pem) {
  const auto& ids = product_ids();
  if (std::find(ids.begin(), ids.end(), request.product) == ids.end()) {
    return failure(fmt::format("unknown product {:?}", request.product));
  }
  if (!valid_semver(request.version)) return failure(fmt::format("{:?} is not a semantic version", request.version));
  if (request.architecture != "arm64" && request.architecture != "x86_64") {
    return failure(fmt::format("unknown architecture {:?}", request.architecture));
  }
  const auto suffix = package_suffix(request.product);
  auto nonce = random_hex(8);
  if (!nonce) return failure(nonce.error());
  const auto temporary = store.packages_dir() / fmt::format(".incoming-{}{}", *nonce, suffix);

  if (request.file) {
    std::error_code error;
    std::filesystem::copy_file(*request.file, temporary, error);
    if (error) return failure(fmt::format("cannot copy {}: {}", request.file->string(), error.message()));
  } else {
    bundle::BundleRecipe recipe;
    recipe.product = request.product;
    recipe.version = request.version;
    recipe.relative_link = request.product == "photo";  // the hub refuses links in zip archives
    if (request.architecture != kArchitecture) {
      // A little extra content so the Intel build's digest differs from the Apple one.
      recipe.bulk = {1, 64, bundle::BulkContent::random};
    }
    if (request.bulk_bytes > 0) {
      // Files of 1 MiB at most; random, so the package is as large as asked.
      constexpr std::uint64_t kFile = 1024 * 1024;
      const std::uint64_t count = (request.bulk_bytes + kFile - 1) / kFile;
      recipe.bulk = {static_cast<std::size_t>(count), (request.bulk_bytes + count - 1) / count,
                     bundle::BulkContent::random};
    }
    auto made = bundle::make_package(recipe, signing_key_pem, temporary);
    if (!made) return failure(fmt::format("cannot make the package: {}", made.error()));
  }
  auto described = bundle::describe_file(temporary);
  if (!described) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return failure(described.error());
  }
  auto file = store_package(store.packages_dir(), temporary, described->sha256, suffix);
  if (!file) return failure(file.error());

  ReleaseRecord release{request.product,
                        std::string(kPlatform),
                        request.architecture,
                        request.version,
                        described->sha256,
                        described->size,
                        package_filename(request.product, request.version, request.architecture),
                        *file};
  if (auto existing = store.find_release(release.product, release.platform, release.sha256); !existing) {
    return failure(existing.error());
  } else if (*existing) {
    return failure(
        fmt::format("the same package is already published as {} {}", (*existing)->product, (*existing)->version));
  }
  if (auto added = store.add_release(release, unix_now()); !added) return failure(added.error());
  return release;
}

Result<int> publish_first_builds(Store& store, std::string_view signing_key_pem) {
  auto current = store.current_releases();
  if (!current) return failure(current.error());
  auto has = [&](std::string_view product, std::string_view architecture) {
    return std::any_of(current->begin(), current->end(), [&](const ReleaseRecord& r) {
      return r.product == product && r.platform == kPlatform && r.architecture == architecture;
    });
  };
  int made = 0;
  for (const auto& product : product_ids()) {
    if (has(product, kArchitecture)) continue;
    auto release = publish(store, {product, std::string(first_version(product)), std::string(kArchitecture), {}},
                           signing_key_pem);
    if (!release) return failure(release.error());
    ++made;
  }
  if (!has("photo", "x86_64")) {
    auto release = publish(store, {"photo", std::string(first_version("photo")), "x86_64", {}}, signing_key_pem);
    if (!release) return failure(release.error());
    ++made;
  }
  return made;
}

}  // namespace quenlari::service
