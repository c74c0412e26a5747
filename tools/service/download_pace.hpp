#pragma once
// A file answer sent no faster than a given rate, so a client's progress can be watched on a fast
// local link: how much of it may go out now, or how long to wait before the next piece. The first
// piece goes at once; after it the bytes follow the rate from the answer's start. Pure: time is
// passed in (seconds of a monotonic clock).
#include <cstddef>
#include <cstdint>

namespace quenlari::service {

struct PacedPiece {
  std::size_t bytes = 0;    // may go out now; 0 means wait
  double wait_seconds = 0;  // until a piece worth sending may go
};

// rate: bytes a second, 0 for no pacing. started: when the answer began; position: bytes already
// sent; wanted: what the connection would take now.
PacedPiece paced_piece(std::uint64_t rate, double started, double now, std::uint64_t position, std::size_t wanted);

}  // namespace quenlari::service
