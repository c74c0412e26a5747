#pragma once
// Password hashing is the costliest work the service does (about a quarter of a second of
// processor time each). The budget caps how many hashes run at once and how long a request may
// wait for its turn, so a flood of credentials gets a quick 429 instead of an ever longer queue
// that delays every honest sign-in. Preferred requests (an address known for its login, or with
// few failures of late) take a freed turn before the others, so a flood from addresses that fail
// a lot cannot crowd out an honest sign-in. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace quenlari::service {

class HashingBudget {
 public:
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

  // A turn, or nullopt when none came free within the longest wait (for the others: none that
  // no preferred request was waiting for).
  std::optional<Turn> enter(bool preferred = false);

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned free_;
  unsigned waiting_preferred_ = 0;
  std::chrono::milliseconds longest_wait_;
};

}  // namespace quenlari::service
