#pragma once
// One message from a worker thread to the UI thread. The UI side never waits: each poll tells
// apart nothing yet, the message, and a sender that went away without sending (a worker that
// ended abnormally). A message sent after the receiver is gone is simply dropped.
//
// One producer, one consumer, one message: a single atomic state word publishes the value, so
// no lock is needed.
#include <atomic>
#include <cassert>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace quenlari {

struct NothingYet {
  bool operator==(const NothingYet&) const = default;
};
struct ClosedWithoutResult {
  bool operator==(const ClosedWithoutResult&) const = default;
};

template <class T>
using Received = std::variant<NothingYet, T, ClosedWithoutResult>;

namespace detail {

template <class T>
struct OneShotState {
  enum Phase : unsigned char { empty, sent, closed, taken };
  std::atomic<unsigned char> phase{empty};
  std::optional<T> value;  // written by the sender before `sent` is published
};

}  // namespace detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // Sends the one message and gives up the sending end.
  void send(T message) {
    assert(state_ && "a one-shot sender sends once");
    state_->value.emplace(std::move(message));
    state_->phase.store(detail::OneShotState<T>::sent, std::memory_order_release);
    state_.reset();
  }

 private:
  void close() {
    if (state_) state_->phase.store(detail::OneShotState<T>::closed, std::memory_order_release);
    state_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

  // Never blocks. After the message has been taken the channel reads as closed.
  Received<T> try_receive() {
    assert(state_ && "receiving on an empty receiver");
    using State = detail::OneShotState<T>;
    switch (state_->phase.load(std::memory_order_acquire)) {
      case State::empty:
        return NothingYet{};
      case State::sent: {
        state_->phase.store(State::taken, std::memory_order_relaxed);
        // The phase turns to sent only after the value is in place (release, then acquire above).
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
        Received<T> message{std::in_place_index<1>, std::move(*state_->value)};
        state_->value.reset();
        return message;
      }
      default:
        return ClosedWithoutResult{};
    }
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace quenlari
