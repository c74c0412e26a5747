#pragma once
// The service's endpoints under /v2/, installed on a cpp-httplib server. Every handler opens
// its own store connection and answers every failure with a status and a JSON error code.
#include <cstdint>
#include <filesystem>
#include <string>

namespace httplib {
class Server;
}

namespace quenlari::service {

struct ApiSettings {
  std::filesystem::path data_dir;
  std::string token_prefix;
  std::int64_t token_lifetime = 7 * 24 * 3600;
};

void install_routes(httplib::Server& server, const ApiSettings& settings);

}  // namespace quenlari::service
