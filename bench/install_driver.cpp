// quenlari-install-driver: runs the hub's install procedure outside the window, against the
// local service, for the install benchmark and the crash sweep.
//
//   sign-in   --origin O --login L --session FILE   (password from QUENLARI_SERVICE_PASSWORD)
//   order     --origin O --session FILE --product P  prints the id of a request for the program
//                                                   (P "all": the whole suite)
//   install   --origin O --session FILE --product P --version V --sha256 S --size N
//             [--tools DIR]                         DIR holds codesign, hdiutil and ditto
//   check     --product P [--versions V,V…] [--installed]
//
// Every command takes [--root PEM] (default: the development root of this build). `install`
// prints "installed" or "error: <text>", then "seconds: …" and "peak_rss_kib: …" of this
// process. `check` judges the program folder under HOME as a killed install may have left it
// and prints "ok …" (with what is left besides the recorded builds: unrecorded build folders and
// their bytes, temporary files, disk-image mount folders) or "broken: <reason>"; its exit status
// is 0 only for "ok".
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "api/client/requests.hpp"
#include "api/client/transport.hpp"
#include "api/records.hpp"
#include "build_settings.hpp"
#include "install/activation.hpp"
#include "install/code_signature.hpp"
#include "install/download/download.hpp"
#include "install/package_rules.hpp"
#include "install/platform_tools.hpp"
#include "install/program_layout.hpp"
#include "service_settings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quenlari;

using Options = std::map<std::string, std::string>;

int usage() {
  std::fputs(
      "usage: quenlari-install-driver sign-in|order|install|check [--option value]...\n"
      "  sign-in   --origin O --login L --session FILE\n"
      "  order     --origin O --session FILE --product P\n"
      "  install   --origin O --session FILE --product P --version V --sha256 S --size N [--tools DIR]\n"
      "  check     --product P [--versions V,V...] [--installed yes]\n",
      stderr);
  return 2;
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<Client> client_for(const Options& options) {
  std::string origin = options.at("--origin");
  if (!origin.ends_with('/')) origin += '/';
  const auto root = read_text(options.contains("--root") ? fs::path(options.at("--root"))
                                                         : fs::path(build::dev_pki_dir) / "root.pem");
  if (!root) {
    std::fputs("error: cannot read the root certificate\n", stderr);
    return std::nullopt;
  }
  auto client = build_client(true, bench::settings_for_origin(origin, *root));
  if (!client) {
    std::printf("error: %s\n", client.error().c_str());
    return std::nullopt;
  }
  return *std::move(client);
}

std::optional<Saved> load_session(const Options& options) {
  const auto text = read_text(options.at("--session"));
  if (!text) return std::nullopt;
  return read_saved(*text);
}

int sign_in(const Options& options) {
  const char* password = std::getenv("QUENLARI_SERVICE_PASSWORD");
  if (password == nullptr) return usage();
  auto client = client_for(options);
  if (!client) return 1;
  const auto identity = post_json<Identity>(
      *client, "login", write_body(Credentials{options.at("--login"), password}), nullptr, read_identity);
  if (!identity) {
    std::printf("error: %s\n", identity.error().c_str());
    return 1;
  }
  // The token stays private to the owner.
  const std::string path = options.at("--session");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string saved =
      write_saved(Saved{identity->login, identity->token, client->origin(), identity->expires_at});
  if (fd < 0 || ::write(fd, saved.data(), saved.size()) != static_cast<ssize_t>(saved.size()) || ::close(fd) != 0) {
    std::puts("error: cannot write the session file");
    return 1;
  }
  return 0;
}

// A request for the product with this id (the bundle's id: the whole suite) at the service's price.
int order(const Options& options, const std::string& product_id) {
  auto client = client_for(options);
  const auto session = load_session(options);
  if (!client || !session) return 1;
  const auto catalog = get_json<Catalog>(*client, "catalog", nullptr, read_catalog);
  if (!catalog) {
    std::printf("error: %s\n", catalog.error().c_str());
    return 1;
  }
  const Product* product = product_id == catalog->bundle.id ? &catalog->bundle : nullptr;
  for (const Product& candidate : catalog->products) {
    if (candidate.id == product_id) product = &candidate;
  }
  if (product == nullptr) {
    std::printf("error: no product %s in the catalogue\n", product_id.c_str());
    return 1;
  }
  const auto request_id = new_request_number();
  if (!request_id) return 1;
  const auto order =
      post_order(*client, write_body(OfferOrderBody{product->price, product->id, *request_id}), *session);
  if (!order) {
    std::printf("error: %s\n", order.error().c_str());
    return 1;
  }
  std::printf("%s\n", order->id.c_str());
  return 0;
}

int install(const Options& options) {
  for (const char* required : {"--product", "--version", "--sha256", "--size"}) {
    if (!options.contains(required)) return usage();
  }
  const auto started = std::chrono::steady_clock::now();
  auto client = client_for(options);
  const auto session = load_session(options);
  if (!client || !session) return 1;
  Package package;
  package.product = options.at("--product");
  package.platform = "macos";
  package.architecture = "arm64";
  package.version = options.at("--version");
  package.sha256 = options.at("--sha256");
  package.size = std::strtoull(options.at("--size").c_str(), nullptr, 10);
  package.url = package_path(package);
  package.filename = package.product + "-" + package.version + std::string(expected_suffix(package.product));
  PlatformTools tools = default_platform_tools();
  if (options.contains("--tools")) {
    const fs::path dir = options.at("--tools");
    tools.codesign = dir / "codesign";
    tools.hdiutil = dir / "hdiutil";
    tools.ditto = dir / "ditto";
  }
  std::atomic<std::uint64_t> progress{0};
  const auto result = install_package(package, *client, *session, progress, tools);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  if (result) {
    std::puts("installed");
  } else {
    std::printf("error: %s\n", result.error().c_str());
  }
  std::printf("seconds: %.3f\npeak_rss_kib: %ld\n", elapsed.count(), usage.ru_maxrss);
  return result ? 0 : 1;
}

// A build the record names must be whole: a real folder, a usable bundle, a valid signature.
std::optional<std::string> judge_recorded(const fs::path& folder, const std::string& product, const Build& build,
                                          const std::vector<std::string>& versions) {
  const auto path = build_directory_path(folder, build);
  if (!path) return fmt::format("recorded build {} is missing", build.directory);
  const auto bundle = find_app_bundle(*path, product);
  if (!bundle) return fmt::format("recorded build {} has no usable bundle", build.directory);
  if (!verify_code_signature(*bundle)) return fmt::format("recorded build {} fails its signature", build.directory);
  if (!versions.empty() && std::find(versions.begin(), versions.end(), build.version) == versions.end()) {
    return fmt::format("recorded build {} has the unknown version {}", build.directory, build.version);
  }
  return std::nullopt;
}

// The bytes of the regular files below `folder` (links not followed).
std::uintmax_t bytes_below(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) bytes += it->file_size(ec);
  }
  return bytes;
}

bool temporary_name(std::string_view name, std::string_view stem, std::initializer_list<std::string_view> suffixes) {
  if (!name.starts_with(stem)) return false;
  name.remove_prefix(stem.size());
  for (auto suffix : suffixes) {
    if (name.size() == 6 + suffix.size() && name.ends_with(suffix)) return true;
  }
  return false;
}

int check(const Options& options) {
  if (!options.contains("--product")) return usage();
  const std::string product = options.at("--product");
  std::vector<std::string> versions;
  if (options.contains("--versions")) {
    std::stringstream list(options.at("--versions"));
    for (std::string v; std::getline(list, v, ',');) versions.push_back(v);
  }
  const auto folder = program_directory(product);
  if (!folder) return usage();
  auto broken = [](const std::string& reason) {
    std::printf("broken: %s\n", reason.c_str());
    return 1;
  };

  std::error_code ec;
  const bool exists = fs::exists(*folder, ec);
  const bool has_record = exists && fs::exists(*folder / selection_file_name, ec);
  std::optional<Selection> selection;
  if (has_record) {
    selection = read_selection(*folder);
    if (!selection) return broken("active.json is present but unreadable");
    if (auto reason = judge_recorded(*folder, product, selection->current, versions)) return broken(*reason);
    if (selection->previous) {
      if (auto reason = judge_recorded(*folder, product, *selection->previous, versions)) return broken(*reason);
    }
  }
  const auto usable = exists ? usable_build(*folder, product) : std::nullopt;
  if (options.contains("--installed") && !usable) return broken("no usable build");
  if (usable && usable->build != selection->current) return broken("the current build is not the usable one");

  // What may be left besides the builds the record names.
  int unrecorded = 0, downloads = 0, records = 0, mounts = 0;
  std::uintmax_t leftover_bytes = 0;    // in the temporary files a killed process left
  std::uintmax_t unrecorded_bytes = 0;  // in the build folders no record names
  if (exists) {
    for (const auto& entry : fs::directory_iterator(*folder)) {
      const std::string name = entry.path().filename();
      const auto status = entry.symlink_status();
      if (name == lock_file_name && fs::is_regular_file(status)) continue;
      if (name == selection_file_name && fs::is_regular_file(status)) continue;
      if (is_build_directory_name(name) && fs::is_directory(status)) {
        const bool recorded = selection && (selection->current.directory == name ||
                                            (selection->previous && selection->previous->directory == name));
        if (!recorded) {
          ++unrecorded;
          unrecorded_bytes += bytes_below(entry.path());
        }
        continue;
      }
      if (is_mount_folder_name(name) && fs::is_directory(status)) {
        ++mounts;
        continue;
      }
      if (is_temporary_file_name(name) && fs::is_regular_file(status)) {
        ++(name.starts_with(download_temporary_prefix) ? downloads : records);
        leftover_bytes += fs::file_size(entry.path(), ec);
        continue;
      }
      return broken("unexpected entry " + name);
    }
  }
  // Where earlier versions attached disk images.
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0' && fs::exists(tmp, ec)) {
    for (const auto& entry : fs::directory_iterator(tmp)) {
      const std::string name = entry.path().filename();
      if (temporary_name(name, "quenlari-image-", {""}) && fs::is_directory(entry.symlink_status())) ++mounts;
    }
  }
  std::printf(
      "ok current=%s previous=%s unrecorded_builds=%d unrecorded_bytes=%ju downloads=%d record_temps=%d "
      "mount_points=%d leftover_bytes=%ju\n",
      selection ? selection->current.version.c_str() : "-",
      selection && selection->previous ? selection->previous->version.c_str() : "-", unrecorded, unrecorded_bytes,
      downloads, records, mounts, leftover_bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  Options options;
  for (int i = 2; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc || !name.starts_with("--")) return usage();
    options[name] = argv[i + 1];
  }
  const bool needs_service = command == "sign-in" || command == "order" || command == "install";
  if (needs_service && (!options.contains("--origin") || !options.contains("--session"))) return usage();
  if (command == "sign-in") return options.contains("--login") ? sign_in(options) : usage();
  if (command == "order") return options.contains("--product") ? order(options, options.at("--product")) : usage();
  if (command == "install") return install(options);
  if (command == "check") return check(options);
  return usage();
}
