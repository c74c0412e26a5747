#pragma once
// The real local Quenlari service, started for one test on a free port in a fresh data folder.
// While it runs, clients reach it directly whatever proxy the environment names.
#include <filesystem>
#include <string>
#include <vector>

#include "api/client/transport.hpp"
#include "support/temp_home.hpp"

namespace quenlari::testing {

class LocalService {
 public:
  // Starts `quenlari-service serve --data DATA --port 0` and waits for its "listening on" line.
  explicit LocalService(std::filesystem::path data, std::vector<std::string> extra_arguments = {});
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  static std::filesystem::path program();
  static bool available() { return std::filesystem::exists(program()); }

  bool running() const { return !origin_.empty(); }
  // "https://127.0.0.1:PORT/"
  const std::string& origin() const { return origin_; }
  const std::filesystem::path& data() const { return data_; }

  // Client settings for this service: its origin, the development root, the build's prefix.
  ServiceSettings settings() const;

  // Runs an administrator command on the same data folder; its standard output, or nothing
  // (with ok false) when it fails. `data` is inserted after the command name.
  struct Admin {
    bool ok = false;
    std::string output;
  };
  Admin admin(std::vector<std::string> arguments) const;

 private:
  LoopbackBypassesProxy no_proxy_;
  std::filesystem::path data_;
  int pid_ = -1;
  std::string origin_;
};

}  // namespace quenlari::testing
