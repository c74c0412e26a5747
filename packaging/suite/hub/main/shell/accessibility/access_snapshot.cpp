#include "main/shell/accessibility/access_snapshot.hpp"

#include <utility>

namespace quenlari {

Rect on_screen(const AccessSnapshot& snapshot, Rect points, bool screen) {
  const float scale = snapshot.placement.pixels_per_point;
  const Point origin = screen ? snapshot.placement.origin : Point{};
  return {origin.x + points.x * scale, origin.y + points.y * scale, points.width * scale, points.height * scale};
}

void AccessRequestQueue::push(AccessRequest request) {
  const std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::optional<AccessRequest> AccessRequestQueue::pop() {
  const std::lock_guard lock(mutex_);
  if (requests_.empty()) return std::nullopt;
  AccessRequest request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

bool AccessRequestQueue::empty() const {
  const std::lock_guard lock(mutex_);
  return requests_.empty();
}

}  // namespace quenlari
