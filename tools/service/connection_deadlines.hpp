#pragma once
// When a connection has held its slot too long for what it gives back. A read deadline alone lets
// a client that sends a byte now and then, or reads a download a kilobyte at a time, keep its
// slot for ever; a few such clients hold every slot. So a whole request (TLS handshake, head and
// body) must arrive within a deadline, counted from the connection's start or from the end of the
// previous answer, and a file answer must move at least a given number of bytes in every window
// of time. No deadline runs while the service itself works on an answer. Time is passed in
// (seconds of a monotonic clock), so the rules are tested without waiting. Not thread-safe: the
// server guards it.
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quenlari::service {

struct DeadlineRules {
  double request_seconds = 20;
  double window_seconds = 15;
  std::uint64_t window_bytes = 60 * 1024;  // 4 KiB/s on average
};

class ConnectionDeadlines {
 public:
  using Id = std::uintptr_t;
  explicit ConnectionDeadlines(DeadlineRules rules) : rules_(rules) {}

  void opened(Id id, double now);
  // The whole request is in; the service works on the answer.
  void request_read(Id id, double now);
  // A file answer has handed `sent` bytes to the connection in all.
  void sending(Id id, std::uint64_t sent, double now);
  // The answer is done; the next request's deadline starts.
  void answered(Id id, double now);
  void closed(Id id) { states_.erase(id); }

  // Connections past their deadline or below the rate, each named once.
  std::vector<Id> overdue(double now);
  std::size_t size() const { return states_.size(); }

 private:
  enum class Phase { receiving, working, sending, cut };
  struct State {
    Phase phase = Phase::receiving;
    double since = 0;  // receiving: since when; sending: the window's start
    std::uint64_t sent = 0;
    std::uint64_t window_start_bytes = 0;
  };
  DeadlineRules rules_;
  std::unordered_map<Id, State> states_;
};

}  // namespace quenlari::service
