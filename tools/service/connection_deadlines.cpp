#include "connection_deadlines.hpp"

namespace quenlari::service {

void ConnectionDeadlines::opened(Id id, double now) { states_[id] = State{Phase::receiving, now, 0, 0}; }

void ConnectionDeadlines::request_read(Id id, double) {
  const auto found = states_.find(id);
  if (found != states_.end() && found->second.phase != Phase::cut) found->second.phase = Phase::working;
}

void ConnectionDeadlines::sending(Id id, std::uint64_t sent, double now) {
  const auto found = states_.find(id);
  if (found == states_.end() || found->second.phase == Phase::cut) return;
  State& state = found->second;
  if (state.phase != Phase::sending) state = State{Phase::sending, now, sent, sent};
  state.sent = sent;
}

void ConnectionDeadlines::answered(Id id, double now) {
  const auto found = states_.find(id);
  if (found != states_.end() && found->second.phase != Phase::cut) found->second = State{Phase::receiving, now, 0, 0};
}

std::vector<ConnectionDeadlines::Id> ConnectionDeadlines::overdue(double now) {
  std::vector<Id> due;
  for (auto& [id, state] : states_) {
    bool cut = false;
    if (state.phase == Phase::receiving) {
      cut = now - state.since > rules_.request_seconds;
    } else if (state.phase == Phase::sending && now - state.since >= rules_.window_seconds) {
      cut = state.sent - state.window_start_bytes < rules_.window_bytes;
      state.since = now;
      state.window_start_bytes = state.sent;
    }
    if (cut) {
      state.phase = Phase::cut;
      due.push_back(id);
    }
  }
  return due;
}

}  // namespace quenlari::service
