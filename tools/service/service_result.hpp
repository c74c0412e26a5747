#pragma once
// Errors are values here too: an English reason for the administrator, never sent to clients.
#include <expected>
#include <string>

namespace quenlari::service {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> failure(std::string reason) { return std::unexpected(std::move(reason)); }

}  // namespace quenlari::service
