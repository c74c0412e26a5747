#include "hashing_budget.hpp"

namespace quenlari::service {

HashingBudget::Turn::~Turn() {
  if (budget_ == nullptr) return;
  {
    const std::lock_guard lock(budget_->mutex_);
    ++budget_->free_;
  }
  // Every waiter looks: one woken alone might be one that must let a preferred request go first.
  budget_->freed_.notify_all();
}

std::optional<HashingBudget::Turn> HashingBudget::enter(bool preferred) {
  std::unique_lock lock(mutex_);
  if (preferred) ++waiting_preferred_;
  const bool got =
      freed_.wait_for(lock, longest_wait_, [&] { return free_ > 0 && (preferred || waiting_preferred_ == 0); });
  if (preferred) {
    --waiting_preferred_;
    // The others may have been waiting for this one to go.
    if (waiting_preferred_ == 0) freed_.notify_all();
  }
  if (!got) return std::nullopt;
  --free_;
  return Turn(*this);
}

}  // namespace quenlari::service
