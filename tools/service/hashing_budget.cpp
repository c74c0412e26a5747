#include "hashing_budget.hpp"

namespace quenlari::service {

HashingBudget::Turn::~Turn() {
  if (budget_ == nullptr) return;
  {
    const std::lock_guard lock(budget_->mutex_);
    ++budget_->free_;
  }
  budget_->freed_.notify_one();
}

std::optional<HashingBudget::Turn> HashingBudget::enter() {
  std::unique_lock lock(mutex_);
  if (!freed_.wait_for(lock, longest_wait_, [this] { return free_ > 0; })) return std::nullopt;
  --free_;
  return Turn(*this);
}

}  // namespace quenlari::service
