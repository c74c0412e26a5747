#pragma once
// The window's side of the drawing context: repaint requests from any thread, kept in two
// atomics (a "now" flag and the earliest deadline) and read by the UI thread's event loop.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "ui/base/drawing_context.hpp"

namespace quenlari {

class RepaintRequests final : public DrawingContext {
 public:
  using Clock = std::chrono::steady_clock;

  // `wake` interrupts the UI thread's wait for events; it must be safe to call from any thread.
  // The object is made on the UI thread.
  explicit RepaintRequests(std::function<void()> wake);

  void request_repaint() override;
  // Wakes the UI thread only when called from another thread: the UI thread reads the
  // deadline before it next waits.
  void request_repaint_after(std::chrono::milliseconds delay) override;

  // After the window is gone requests are still recorded but nothing is woken.
  void close();

  // UI thread: true once after request_repaint.
  bool take_repaint();
  // UI thread: the earliest pending deadline.
  std::optional<Clock::time_point> deadline() const;
  // UI thread: true once when the deadline has come; it is then cleared.
  bool take_deadline(Clock::time_point now);

 private:
  void wake();

  std::function<void()> wake_;
  std::atomic<bool> repaint_{false};
  std::atomic<std::int64_t> deadline_;
  std::atomic<bool> open_{true};
  const std::thread::id ui_thread_;
};

}  // namespace quenlari
