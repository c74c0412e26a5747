#pragma once
// How often credentials may be tried. Sign-in and password reset cost a slow hash each, so
// failed attempts are counted per login and per client address, registrations per address;
// past the allowance the answer is 429 before any hashing is done. Token buckets: each key
// holds up to `burst` attempts and earns them back at `per_second`. Time is passed in (seconds
// of a monotonic clock), so the rules are tested without waiting. Thread-safe.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quenlari::service {

struct BucketRule {
  double burst = 1;
  double per_second = 1;
};

// Buckets by key. The table is bounded: when full, buckets that have earned everything back
// are forgotten; a new key that still finds no room is refused, never let through uncounted.
class TokenBuckets {
 public:
  TokenBuckets(BucketRule rule, std::size_t max_keys) : rule_(rule), max_keys_(max_keys) {}
  // Whole seconds until one attempt is allowed; 0 when it is allowed now.
  int wait_seconds(const std::string& key, double now) const;
  // Uses one attempt (the bucket may go empty, never below).
  void take(const std::string& key, double now);
  std::size_t size() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens = 0;
    double at = 0;
  };
  double level(const Bucket& bucket, double now) const;
  BucketRule rule_;
  std::size_t max_keys_;
  std::unordered_map<std::string, Bucket> buckets_;
};

struct ThrottleRules {
  BucketRule failures_per_login{10, 1.0 / 30};     // ten wrong guesses, then one each 30 s
  BucketRule failures_per_address{30, 0.5};        // thirty, then one each 2 s, whatever the login
  BucketRule registrations_per_address{300, 5.0};  // a burst of accounts, then five a second
  std::size_t max_keys = 100000;
};

class CredentialThrottle {
 public:
  explicit CredentialThrottle(ThrottleRules rules = {});

  // Seconds to wait before this sign-in or reset may be tried; nullopt when it may be now. An
  // empty login is counted against the address only.
  std::optional<int> before_attempt(std::string_view address, std::string_view login, double now);
  void record_failure(std::string_view address, std::string_view login, double now);
  // Seconds to wait before a registration; nullopt when it may go ahead (and is counted).
  std::optional<int> take_registration(std::string_view address, double now);

 private:
  std::mutex mutex_;
  TokenBuckets login_failures_;
  TokenBuckets address_failures_;
  TokenBuckets address_registrations_;
};

// Seconds of the steady clock, for the throttle.
double monotonic_seconds();

}  // namespace quenlari::service
