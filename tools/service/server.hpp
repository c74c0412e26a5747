#pragma once
// `serve`: sets up the store and the first builds, then answers HTTPS on 127.0.0.1 until
// SIGINT or SIGTERM.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quenlari::service {

struct ServeOptions {
  std::filesystem::path data_dir;
  int port = 8443;  // 0: any free port
  std::filesystem::path cert;
  std::filesystem::path key;
  std::filesystem::path signing_key;
  std::string token_prefix;
  std::int64_t token_lifetime = 7 * 24 * 3600;
  unsigned accounts_per_hour = 2000;
  unsigned connections = 10000;    // open at once, all addresses together
  std::uint64_t package_rate = 0;  // bytes a second for each package download; 0: unpaced
  std::optional<std::string> catalog;
};

// Prints "listening on https://127.0.0.1:<port>/" once the socket is bound; returns the exit
// status (0 after a clean stop, 1 when it could not start).
int serve(const ServeOptions& options);

}  // namespace quenlari::service
