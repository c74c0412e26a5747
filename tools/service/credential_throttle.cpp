#include "credential_throttle.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quenlari::service {

double TokenBuckets::level(const Bucket& bucket, double now) const {
  return std::min(rule_.burst, bucket.tokens + std::max(0.0, now - bucket.at) * rule_.per_second);
}

int TokenBuckets::wait_seconds(const std::string& key, double now) const {
  const auto found = buckets_.find(key);
  if (found == buckets_.end()) {
    // No room to count a new key: refuse for a while rather than let it through uncounted.
    return buckets_.size() >= max_keys_ ? static_cast<int>(std::ceil(1.0 / rule_.per_second)) : 0;
  }
  const double tokens = level(found->second, now);
  if (tokens >= 1.0) return 0;
  return std::max(1, static_cast<int>(std::ceil((1.0 - tokens) / rule_.per_second)));
}

void TokenBuckets::take(const std::string& key, double now) {
  auto found = buckets_.find(key);
  if (found == buckets_.end()) {
    if (buckets_.size() >= max_keys_) {
      std::erase_if(buckets_, [&](const auto& entry) { return level(entry.second, now) >= rule_.burst; });
      if (buckets_.size() >= max_keys_) return;
    }
    found = buckets_.emplace(key, Bucket{rule_.burst, now}).first;
  }
  Bucket& bucket = found->second;
  bucket.tokens = std::max(0.0, level(bucket, now) - 1.0);
  bucket.at = now;
}

CredentialThrottle::CredentialThrottle(ThrottleRules rules)
    : login_failures_(rules.failures_per_login, rules.max_keys),
      address_failures_(rules.failures_per_address, rules.max_keys),
      address_registrations_(rules.registrations_per_address, rules.max_keys) {}

std::optional<int> CredentialThrottle::before_attempt(std::string_view address, std::string_view login, double now) {
  const std::lock_guard lock(mutex_);
  int wait = address_failures_.wait_seconds(std::string(address), now);
  if (!login.empty()) wait = std::max(wait, login_failures_.wait_seconds(std::string(login), now));
  if (wait > 0) return wait;
  return std::nullopt;
}

void CredentialThrottle::record_failure(std::string_view address, std::string_view login, double now) {
  const std::lock_guard lock(mutex_);
  address_failures_.take(std::string(address), now);
  if (!login.empty()) login_failures_.take(std::string(login), now);
}

std::optional<int> CredentialThrottle::take_registration(std::string_view address, double now) {
  const std::lock_guard lock(mutex_);
  const std::string key(address);
  if (const int wait = address_registrations_.wait_seconds(key, now); wait > 0) return wait;
  address_registrations_.take(key, now);
  return std::nullopt;
}

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace quenlari::service
