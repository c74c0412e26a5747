#pragma once
// How often credentials may be tried. Sign-in and password reset cost a slow hash each, so
// failures are counted before any hashing and past the allowance the answer is 429. Counting per
// login alone would let anyone who knows a login lock its owner out, so failures are counted per
// (login, address) pair and per address; a login's failures from all addresses together are held
// only against addresses that never proved themselves for that login (a sign-in or reset that
// succeeded from there), so strangers cannot hold back the owner at the owner's own address.
// Sign-in and reset keep separate allowances. A reset is counted per pair and per address only:
// its code is single-use, expires and carries about 80 bits, so no rate a client can reach makes
// guessing it worth while, and a per-login count would only let strangers refuse the customer's
// valid code. Registrations are counted per address and, all addresses together, per hour.
//
// An attempt reserves its allowance before the hash (concurrent guessers cannot outrun the count)
// and gets it back when it succeeds or is never judged. Token buckets: each key holds up to
// `burst` attempts and earns them back at `per_second`. Tables are bounded and stay fair when
// full: the entry touched longest ago makes room, so no newcomer is ever refused for want of
// room. Time is passed in (seconds of a monotonic clock), so the rules are tested without
// waiting. Thread-safe.
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "hashing_budget.hpp"  // Priority

namespace quenlari::service {

struct BucketRule {
  double burst = 1;
  double per_second = 1;
};

// Buckets by key, at most `max_keys` of them; keys are kept as keyed 64-bit digests, so a full
// table costs the same memory whatever the keys' length.
class TokenBuckets {
 public:
  TokenBuckets(BucketRule rule, std::size_t max_keys);
  // Whole seconds until one attempt is allowed; 0 when it is allowed now (always for a new key).
  int wait_seconds(std::string_view key, double now) const;
  // Uses one attempt (the bucket may go empty, never below).
  void take(std::string_view key, double now);
  // Returns one attempt taken earlier (never above the burst); nothing when the key was dropped.
  void give_back(std::string_view key, double now);
  // Attempts available now: the burst for a key not in the table.
  double level(std::string_view key, double now) const;
  std::size_t size() const { return index_.size(); }

 private:
  struct Bucket {
    std::uint64_t key = 0;
    double tokens = 0;
    double at = 0;
  };
  using Order = std::list<Bucket>;  // least recently touched first
  std::uint64_t digest(std::string_view key) const;
  double level(const Bucket& bucket, double now) const;
  Order::iterator touch(std::uint64_t key, double now);

  BucketRule rule_;
  std::size_t max_keys_;
  std::array<unsigned char, 16> secret_{};
  Order order_;
  std::unordered_map<std::uint64_t, Order::iterator> index_;
};

// A bounded set of keys; when full, the one seen longest ago is forgotten.
class RecentKeys {
 public:
  explicit RecentKeys(std::size_t max_keys) : keys_({1, 0}, max_keys) {}
  void add(std::string_view key, double now) { keys_.take(key, now); }
  bool contains(std::string_view key, double now) const { return keys_.level(key, now) < 1; }
  std::size_t size() const { return keys_.size(); }

 private:
  TokenBuckets keys_;  // a key in the table has taken its one token, which never comes back
};

enum class Attempt { sign_in, reset };

struct ThrottleRules {
  BucketRule failures_per_pair{10, 1.0 / 30};      // one login from one address: ten, then one each 30 s
  BucketRule failures_per_address{30, 0.5};        // thirty, then one each 2 s, whatever the login
  BucketRule failures_per_login{10, 1.0 / 30};     // from addresses new to the login, all together
  BucketRule recent_attempts{1, 1.0 / 300};        // an address with none left is served last
  BucketRule registrations_per_address{300, 5.0};  // a burst of accounts, then five a second
  BucketRule registrations{500, 2000.0 / 3600};    // all addresses: a quarter hour's, then 2000 an hour
  std::size_t max_keys = 100000;                   // per table
};

class CredentialThrottle {
 public:
  explicit CredentialThrottle(ThrottleRules rules = {});

  // The allowance one attempt holds while it is judged. Dropped unsettled (the hash was never
  // done, or the store failed), it is given back.
  class Reservation {
   public:
    Reservation(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

    // Its place in the queue for hashing: high for an address known for the login, normal for
    // one without attempts of late that did not succeed, low for the rest.
    Priority priority() const { return priority_; }
    // Wrong credentials: the attempt stays counted.
    void failed();
    // Right credentials: the attempt is given back and the address becomes known for the login.
    void succeeded(double now);

   private:
    friend class CredentialThrottle;
    Reservation(CredentialThrottle& throttle, Attempt kind, std::string address, std::string login, bool known,
                Priority priority, double at);
    CredentialThrottle* throttle_;
    Attempt kind_;
    std::string address_;
    std::string login_;
    bool known_;
    Priority priority_;
    double at_;
  };

  // The allowance for one attempt, taken now; or the seconds to wait before one may be made. An
  // empty login (one that cannot exist) is counted against the address only.
  std::variant<Reservation, int> reserve(Attempt kind, std::string_view address, std::string_view login, double now);
  // Seconds to wait before a registration; nullopt when it may go ahead (and is counted against
  // the address and against the hourly allowance of all addresses).
  std::optional<int> take_registration(std::string_view address, double now);
  // Gives a registration back that was never made (no hashing turn came): a retry must not spend
  // the hourly allowance.
  void give_back_registration(std::string_view address, double now);

 private:
  struct Allowance {
    TokenBuckets pairs;
    TokenBuckets addresses;
    TokenBuckets logins;
    TokenBuckets recent;
  };
  Allowance& allowance(Attempt kind) { return kind == Attempt::sign_in ? sign_in_ : reset_; }
  // The allowance of an attempt that succeeded or was never judged. The address's place in the
  // queue comes back only with a success: a flood refused for want of hashing turns, address by
  // address, must not stay first in line.
  void give_back(const Reservation& reservation, bool succeeded, double now);
  void mark_known(std::string_view address, std::string_view login, double now);

  std::mutex mutex_;
  Allowance sign_in_;
  Allowance reset_;
  RecentKeys known_pairs_;
  TokenBuckets address_registrations_;
  TokenBuckets registrations_;  // one key: all addresses together
};

// The hourly allowance of accounts as a rule: a quarter of an hour's worth at once (at least one),
// then the rest spread over the hour.
BucketRule accounts_per_hour(unsigned count);

// Seconds of the steady clock, for the throttle.
double monotonic_seconds();

}  // namespace quenlari::service
