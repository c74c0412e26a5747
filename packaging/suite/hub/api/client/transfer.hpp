#pragma once
// What the transport and its HTTPS agent share: the limits of one transfer and how the reader
// of an answer says whether to go on.
#include <chrono>
#include <cstddef>

namespace quenlari {

struct TransportLimits {
  std::chrono::milliseconds overall{18000};         // one call, start to end of the answer
  std::chrono::milliseconds overall_long{1800000};  // the same, for clients built for long transfers
  std::chrono::milliseconds connect{12000};         // establishing the connection, TLS included
  std::chrono::milliseconds per_read{30000};        // longest wait for the next bytes of the answer
  std::size_t body_ceiling = 262144;                // largest answer body accepted
  std::size_t conflict_ceiling = 4096;              // a 409 body of orders is cut here
};

// A reader's answer to each piece of an answer: read on, or end the transfer here.
enum class Flow { proceed, stop };

}  // namespace quenlari
