#include "ui/repaint_requests.hpp"

#include <limits>
#include <utility>

namespace quenlari {

namespace {
constexpr std::int64_t no_deadline = std::numeric_limits<std::int64_t>::max();
}

RepaintRequests::RepaintRequests(std::function<void()> wake)
    : wake_(std::move(wake)), deadline_(no_deadline), ui_thread_(std::this_thread::get_id()) {}

void RepaintRequests::request_repaint() {
  repaint_.store(true);
  wake();
}

void RepaintRequests::request_repaint_after(std::chrono::milliseconds delay) {
  const std::int64_t when = (Clock::now() + delay).time_since_epoch().count();
  std::int64_t current = deadline_.load();
  while (when < current && !deadline_.compare_exchange_weak(current, when)) {
  }
  if (std::this_thread::get_id() != ui_thread_) wake();
}

void RepaintRequests::close() { open_.store(false); }

bool RepaintRequests::take_repaint() { return repaint_.exchange(false); }

std::optional<RepaintRequests::Clock::time_point> RepaintRequests::deadline() const {
  const std::int64_t when = deadline_.load();
  if (when == no_deadline) return std::nullopt;
  return Clock::time_point(Clock::duration(when));
}

bool RepaintRequests::take_deadline(Clock::time_point now) {
  std::int64_t current = deadline_.load();
  while (current != no_deadline && current <= now.time_since_epoch().count()) {
    if (deadline_.compare_exchange_weak(current, no_deadline)) return true;
  }
  return false;
}

void RepaintRequests::wake() {
  if (open_.load() && wake_) wake_();
}

}  // namespace quenlari
