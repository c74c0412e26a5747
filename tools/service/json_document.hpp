#pragma once
// Request bodies are read as strictly as the hub reads the service's answers: a key repeated
// within one object, a NUL byte or a byte-order mark makes the whole document unreadable.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quenlari::service {

std::optional<nlohmann::json> parse_json_strictly(std::string_view text);

}  // namespace quenlari::service
