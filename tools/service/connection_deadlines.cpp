#include "connection_deadlines.hpp"

namespace quenlari::service {

void ConnectionDeadlines::enter(Id id, State& state, Phase phase) {
  if (waiting_for_head(state.phase)) waiting_.erase({state.since, id});
  state.phase = phase;
  if (waiting_for_head(phase)) waiting_.emplace(state.since, id);
}

void ConnectionDeadlines::opened(Id id, double now) {
  closed(id);
  State& state = states_[id];
  state = State{Phase::cut, now, 0, 0};
  enter(id, state, Phase::handshake);
}

void ConnectionDeadlines::request_started(Id id) {
  const auto found = states_.find(id);
  if (found != states_.end() && found->second.phase == Phase::handshake) enter(id, found->second, Phase::receiving);
}

void ConnectionDeadlines::head_read(Id id) {
  const auto found = states_.find(id);
  if (found != states_.end() && waiting_for_head(found->second.phase)) enter(id, found->second, Phase::body);
}

void ConnectionDeadlines::request_read(Id id) {
  const auto found = states_.find(id);
  if (found != states_.end() && found->second.phase != Phase::cut) enter(id, found->second, Phase::working);
}

void ConnectionDeadlines::sending(Id id, std::uint64_t sent, double now) {
  const auto found = states_.find(id);
  if (found == states_.end() || found->second.phase == Phase::cut) return;
  State& state = found->second;
  if (state.phase != Phase::sending) {
    enter(id, state, Phase::sending);
    state.since = now;
    state.window_start_bytes = sent;
  }
  state.sent = sent;
}

void ConnectionDeadlines::answered(Id id, double now) {
  const auto found = states_.find(id);
  if (found == states_.end() || found->second.phase == Phase::cut) return;
  State& state = found->second;
  enter(id, state, Phase::working);  // out of the queue before its time changes
  state = State{Phase::working, now, 0, 0};
  enter(id, state, Phase::receiving);
}

void ConnectionDeadlines::closed(Id id) {
  const auto found = states_.find(id);
  if (found == states_.end()) return;
  enter(id, found->second, Phase::cut);
  states_.erase(found);
}

std::vector<ConnectionDeadlines::Id> ConnectionDeadlines::overdue(double now) {
  std::vector<Id> due;
  for (auto& [id, state] : states_) {
    bool cut = false;
    if (state.phase == Phase::handshake) {
      cut = now - state.since > rules_.handshake_seconds;
    } else if (state.phase == Phase::receiving || state.phase == Phase::body) {
      cut = now - state.since > rules_.request_seconds;
    } else if (state.phase == Phase::sending && now - state.since >= rules_.window_seconds) {
      cut = state.sent - state.window_start_bytes < rules_.window_bytes;
      state.since = now;
      state.window_start_bytes = state.sent;
    }
    if (cut) {
      enter(id, state, Phase::cut);
      due.push_back(id);
    }
  }
  return due;
}

std::optional<ConnectionDeadlines::Id> ConnectionDeadlines::make_room() {
  if (waiting_.empty()) return std::nullopt;
  const Id id = waiting_.begin()->second;
  enter(id, states_.at(id), Phase::cut);
  return id;
}

}  // namespace quenlari::service
