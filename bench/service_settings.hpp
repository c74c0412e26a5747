#pragma once
// The client settings of the bench programs: the local service at ORIGIN, trusted through
// ROOT_PEM rather than the built-in root.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "api/client/transport.hpp"
#include "build_settings.hpp"

namespace quenlari::bench {

// ORIGIN is taken as given: the client refuses one without its trailing "/".
inline ServiceSettings settings_for_origin(const std::string& origin, std::string root_pem) {
  ServiceSettings settings;
  settings.config_document = fmt::format(R"({{"origin":"{}"}})", origin);
  settings.expected_origin = origin;
  settings.root_pem = std::move(root_pem);
  settings.token_prefix = std::string(build::token_prefix);
  return settings;
}

}  // namespace quenlari::bench
