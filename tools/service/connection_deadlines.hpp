#pragma once
// When a connection has held its place too long for what it gives back. A read deadline alone lets
// a client that sends a byte now and then, or reads a download a kilobyte at a time, keep its
// place for ever. So a new connection must finish its TLS handshake and send its first request
// line within a short deadline, a whole request (head and body) must arrive within a longer one,
// counted from the connection's start or from the end of the previous answer, and a file answer
// must move at least a given number of bytes in every window of time. No deadline runs while the
// service itself works on an answer. When every place is taken, the connection that has waited
// longest without a request head in (in its handshake, or idle between requests) makes room for a
// newcomer. Time is passed in (seconds of a monotonic clock), so the rules are tested without
// waiting. Not thread-safe: the server guards it.
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quenlari::service {

struct DeadlineRules {
  double handshake_seconds = 5;  // TLS handshake and the first request line
  double request_seconds = 20;
  double window_seconds = 15;
  std::uint64_t window_bytes = 60 * 1024;  // 4 KiB/s on average
};

class ConnectionDeadlines {
 public:
  using Id = std::uintptr_t;
  explicit ConnectionDeadlines(DeadlineRules rules) : rules_(rules) {}

  void opened(Id id, double now);
  // A request line came in (the handshake is over).
  void request_started(Id id);
  // The request's head is in; its body may follow.
  void head_read(Id id);
  // The whole request is in; the service works on the answer.
  void request_read(Id id);
  // A file answer has handed `sent` bytes to the connection in all.
  void sending(Id id, std::uint64_t sent, double now);
  // The answer is done; the next request's deadline starts.
  void answered(Id id, double now);
  void closed(Id id);

  // Connections past their deadline or below the rate, each named once.
  std::vector<Id> overdue(double now);
  // The connection that has waited longest without a request head in, named once; nullopt when
  // every connection is past that point.
  std::optional<Id> make_room();
  std::size_t size() const { return states_.size(); }

 private:
  enum class Phase { handshake, receiving, body, working, sending, cut };
  struct State {
    Phase phase = Phase::handshake;
    double since = 0;  // handshake, receiving, body: since when; sending: the window's start
    std::uint64_t sent = 0;
    std::uint64_t window_start_bytes = 0;
  };
  static bool waiting_for_head(Phase phase) { return phase == Phase::handshake || phase == Phase::receiving; }
  // Every change of phase goes through here, so the queue of those waiting for a head stays true.
  void enter(Id id, State& state, Phase phase);

  DeadlineRules rules_;
  std::unordered_map<Id, State> states_;
  std::set<std::pair<double, Id>> waiting_;  // waiting for a request head, longest first
};

}  // namespace quenlari::service
