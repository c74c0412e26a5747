#pragma once
// Errors of the bundle tools are plain English reasons: they go to a tool's standard error,
// never to a customer.
#include <cerrno>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

namespace quenlari::bundle {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> error(std::string reason) {
  return std::unexpected<std::string>(std::move(reason));
}

// "<what>: <strerror(errno)>", read at once so later calls cannot change errno.
inline std::unexpected<std::string> os_error(std::string_view what) {
  const int saved = errno;
  return error(std::string(what) + ": " + std::strerror(saved));
}

}  // namespace quenlari::bundle
