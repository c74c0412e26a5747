#include "hashing_budget.hpp"

namespace quenlari::service {

HashingBudget::Turn::~Turn() {
  if (budget_ == nullptr) return;
  {
    const std::lock_guard lock(budget_->mutex_);
    ++budget_->free_;
  }
  // Every waiter looks: one woken alone might be one that must let a higher priority go first.
  budget_->freed_.notify_all();
}

std::optional<HashingBudget::Turn> HashingBudget::enter(Priority priority) {
  const auto level = static_cast<std::size_t>(priority);
  std::unique_lock lock(mutex_);
  ++waiting_[level];
  const auto first_in_line = [&] {
    for (std::size_t higher = level + 1; higher < waiting_.size(); ++higher) {
      if (waiting_[higher] > 0) return false;
    }
    return true;
  };
  constexpr std::array<int, 4> factors = {1, 1, 2, 4};
  const auto wait = longest_wait_ * factors[level];
  const bool got = freed_.wait_for(lock, wait, [&] { return free_ > 0 && first_in_line(); });
  --waiting_[level];
  // Lower priorities may have been waiting for this one to go.
  if (waiting_[level] == 0) freed_.notify_all();
  if (!got) return std::nullopt;
  --free_;
  return Turn(*this);
}

unsigned HashingBudget::waiting() {
  const std::lock_guard lock(mutex_);
  unsigned total = 0;
  for (const unsigned count : waiting_) total += count;
  return total;
}

}  // namespace quenlari::service
