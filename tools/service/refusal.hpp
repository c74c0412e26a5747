#pragma once
// A request the service turns down: the HTTP status and the JSON `error` code of the answer.
#include <string>

namespace quenlari::service {

struct Refusal {
  int status = 400;
  std::string error;
  bool operator==(const Refusal&) const = default;
};

}  // namespace quenlari::service
