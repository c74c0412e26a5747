#pragma once
// A request the service turns down: the HTTP status and the JSON `error` code of the answer.
#include <string>

namespace quenlari::service {

struct Refusal {
  int status = 400;
  std::string error;
  int retry_after = 0;  // seconds, sent as Retry-After when above 0
  bool operator==(const Refusal&) const = default;
};

}  // namespace quenlari::service
