// The library refresh against a running service, timed: one line "refresh_ms: <median>" and the
// single runs. The session comes from a file written by quenlari-install-driver sign-in.
//
//   quenlari-refresh-bench --origin O --session FILE [--runs N] [--root PEM]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/client/library.hpp"
#include "api/client/transport.hpp"
#include "api/records.hpp"
#include "build_settings.hpp"
#include "service_settings.hpp"

namespace {

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quenlari;
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  if (!options.contains("--origin") || !options.contains("--session")) {
    std::fputs("usage: quenlari-refresh-bench --origin O --session FILE [--runs N] [--root PEM]\n", stderr);
    return 2;
  }
  const std::string origin = options["--origin"];
  const auto root =
      read_text(options.contains("--root") ? options["--root"] : std::string(build::dev_pki_dir) + "/root.pem");
  const auto session_text = read_text(options["--session"]);
  const auto session = session_text ? read_saved(*session_text) : std::nullopt;
  if (!root || !session) {
    std::fputs("error: cannot read the root certificate or the session\n", stderr);
    return 1;
  }
  const int runs = options.contains("--runs") ? std::stoi(options["--runs"]) : 9;

  const ServiceSettings settings = bench::settings_for_origin(origin, *root);

  // Each run is what the refresh operation does: a new client, then the refresh.
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    auto client = build_client(false, settings);
    if (!client) {
      std::fprintf(stderr, "error: %s\n", client.error().c_str());
      return 1;
    }
    const auto snapshot = refresh_library(*client, *session);
    const auto end = std::chrono::steady_clock::now();
    if (!snapshot) {
      std::fprintf(stderr, "error: %s\n", snapshot.error().c_str());
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::printf("refresh_ms: %.1f\n", median);
  std::printf("refresh_runs: %zu\n", n);
  std::printf("refresh_min_ms: %.1f\n", sorted.front());
  std::printf("refresh_max_ms: %.1f\n", sorted.back());
  return 0;
}
