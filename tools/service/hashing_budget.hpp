#pragma once
// Password hashing is the costliest work the service does (about a quarter of a second of
// processor time each). The budget caps how many hashes run at once and how long a request may
// wait for its turn, so a flood of credentials gets a quick 429 instead of an ever longer queue
// that delays every honest sign-in. A freed turn goes to the waiting request of the highest
// priority (an address known for its login, then one without unsuccessful attempts of late, then the
// rest, and registrations last), so a flood from addresses that try a lot, or that make accounts,
// cannot crowd out an honest sign-in. Thread-safe.
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace quenlari::service {

enum class Priority { lowest, low, normal, high };

class HashingBudget {
 public:
  // Requests of the two lowest priorities wait at most `longest_wait`, the others longer (normal
  // twice, high four times as long): few when all is well, they are not turned away by a busy
  // moment.
  HashingBudget(unsigned slots, std::chrono::milliseconds longest_wait) : free_(slots), longest_wait_(longest_wait) {}

  // Held while one hash runs; gives its place back when dropped.
  class Turn {
   public:
    explicit Turn(HashingBudget& budget) : budget_(&budget) {}
    Turn(Turn&& other) noexcept : budget_(other.budget_) { other.budget_ = nullptr; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    HashingBudget* budget_;
  };

  // A turn, or nullopt when none came free, unclaimed by a request of higher priority, within
  // the longest wait.
  std::optional<Turn> enter(Priority priority = Priority::normal);

  // How many requests wait for a turn now, of every priority.
  unsigned waiting();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned free_;
  std::array<unsigned, 4> waiting_{};  // by priority
  std::chrono::milliseconds longest_wait_;
};

}  // namespace quenlari::service
