#pragma once
// The service's endpoints under /v2/. Every request opens its own store connection and every
// failure is answered with a status and a JSON error code. Credentials are throttled and their
// hashing kept within a budget shared by all requests. Thread-safe.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "http_exchange.hpp"

namespace quenlari::service {

struct ApiSettings {
  std::filesystem::path data_dir;
  std::string token_prefix;
  std::int64_t token_lifetime = 7 * 24 * 3600;
  unsigned accounts_per_hour = 2000;  // new accounts, all addresses together
  // Seconds of a monotonic clock, for the throttle; tests pass their own.
  std::function<double()> clock;
};

// Whether the request is one that hashes a password (sign-in, registration, reset).
bool hashes_password(const HttpRequest& request);

class Api {
 public:
  explicit Api(ApiSettings settings);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  HttpReply answer(const HttpRequest& request);

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace quenlari::service
