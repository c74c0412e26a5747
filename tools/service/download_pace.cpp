#include "download_pace.hpp"

#include <algorithm>

namespace quenlari::service {

PacedPiece paced_piece(std::uint64_t rate, double started, double now, std::uint64_t position, std::size_t wanted) {
  if (rate == 0 || wanted == 0) return {wanted, 0};
  // A twentieth of a second's worth goes ahead of the rate: pieces are never smaller than that
  // (or what is wanted), so a slow rate is not sent a few bytes at a time.
  const double ahead = std::max<double>(1024, static_cast<double>(rate) / 20);
  const double elapsed = std::max(0.0, now - started);
  const double allowed = static_cast<double>(rate) * elapsed + ahead - static_cast<double>(position);
  const double smallest = std::min(ahead, static_cast<double>(wanted));
  if (allowed >= smallest) return {static_cast<std::size_t>(std::min(allowed, static_cast<double>(wanted))), 0};
  return {0, (smallest - allowed) / static_cast<double>(rate)};
}

}  // namespace quenlari::service
