#include "credential_throttle.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace quenlari::service {

TokenBuckets::TokenBuckets(BucketRule rule, std::size_t max_keys)
    : rule_(rule), max_keys_(std::max<std::size_t>(1, max_keys)) {
  // A secret key for the digests, so nobody can choose keys that collide with someone else's.
  if (RAND_bytes(secret_.data(), static_cast<int>(secret_.size())) != 1) {
    const auto seed = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(secret_.data(), &seed, sizeof seed);
  }
}

std::uint64_t TokenBuckets::digest(std::string_view key) const {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  EVP_DigestUpdate(context, secret_.data(), secret_.size());
  EVP_DigestUpdate(context, key.data(), key.size());
  EVP_DigestFinal_ex(context, out, &size);
  EVP_MD_CTX_free(context);
  std::uint64_t value = 0;
  std::memcpy(&value, out, sizeof value);
  return value;
}

double TokenBuckets::level(const Bucket& bucket, double now) const {
  return std::min(rule_.burst, bucket.tokens + std::max(0.0, now - bucket.at) * rule_.per_second);
}

double TokenBuckets::level(std::string_view key, double now) const {
  const auto found = index_.find(digest(key));
  return found == index_.end() ? rule_.burst : level(*found->second, now);
}

int TokenBuckets::wait_seconds(std::string_view key, double now) const {
  const double tokens = level(key, now);
  if (tokens >= 1.0) return 0;
  if (rule_.per_second <= 0) return 1;
  return std::max(1, static_cast<int>(std::ceil((1.0 - tokens) / rule_.per_second)));
}

TokenBuckets::Order::iterator TokenBuckets::touch(std::uint64_t key, double now) {
  if (const auto found = index_.find(key); found != index_.end()) {
    order_.splice(order_.end(), order_, found->second);
    return found->second;
  }
  if (index_.size() >= max_keys_) {
    // Full: the entry touched longest ago makes room. It has rested the longest, and refusing
    // the newcomer instead would refuse everyone not yet in the table.
    index_.erase(order_.front().key);
    order_.pop_front();
  }
  order_.push_back(Bucket{key, rule_.burst, now});
  return index_.emplace(key, std::prev(order_.end())).first->second;
}

void TokenBuckets::take(std::string_view key, double now) {
  Bucket& bucket = *touch(digest(key), now);
  bucket.tokens = std::max(0.0, level(bucket, now) - 1.0);
  bucket.at = now;
}

void TokenBuckets::give_back(std::string_view key, double now) {
  const auto found = index_.find(digest(key));
  if (found == index_.end()) return;
  Bucket& bucket = *found->second;
  // Never back in time: the bucket may have been touched after the attempt was reserved.
  const double when = std::max(now, bucket.at);
  bucket.tokens = std::min(rule_.burst, level(bucket, when) + 1.0);
  bucket.at = when;
}

namespace {

std::string pair_key(std::string_view address, std::string_view login) {
  // Logins never hold a space.
  std::string key(login);
  key += ' ';
  key += address;
  return key;
}

}  // namespace

CredentialThrottle::Reservation::Reservation(CredentialThrottle& throttle, Attempt kind, std::string address,
                                             std::string login, bool known, Priority priority, double at)
    : throttle_(&throttle),
      kind_(kind),
      address_(std::move(address)),
      login_(std::move(login)),
      known_(known),
      priority_(priority),
      at_(at) {}

CredentialThrottle::Reservation::Reservation(Reservation&& other) noexcept
    : throttle_(other.throttle_),
      kind_(other.kind_),
      address_(std::move(other.address_)),
      login_(std::move(other.login_)),
      known_(other.known_),
      priority_(other.priority_),
      at_(other.at_) {
  other.throttle_ = nullptr;
}

CredentialThrottle::Reservation::~Reservation() {
  if (throttle_ != nullptr) throttle_->give_back(*this, false, at_);
}

void CredentialThrottle::Reservation::failed() { throttle_ = nullptr; }

void CredentialThrottle::Reservation::succeeded(double now) {
  if (throttle_ == nullptr) return;
  throttle_->give_back(*this, true, now);
  throttle_->mark_known(address_, login_, now);
  throttle_ = nullptr;
}

CredentialThrottle::CredentialThrottle(ThrottleRules rules)
    : sign_in_{{rules.failures_per_pair, rules.max_keys},
               {rules.failures_per_address, rules.max_keys},
               {rules.failures_per_login, rules.max_keys},
               {rules.recent_attempts, rules.max_keys}},
      reset_{{rules.failures_per_pair, rules.max_keys},
             {rules.failures_per_address, rules.max_keys},
             {rules.failures_per_login, rules.max_keys},
             {rules.recent_attempts, rules.max_keys}},
      known_pairs_(rules.max_keys),
      address_registrations_(rules.registrations_per_address, rules.max_keys),
      registrations_(rules.registrations, 1) {}

BucketRule accounts_per_hour(unsigned count) { return {std::max(1.0, count / 4.0), count / 3600.0}; }

std::variant<CredentialThrottle::Reservation, int> CredentialThrottle::reserve(Attempt kind, std::string_view address,
                                                                               std::string_view login, double now) {
  const std::lock_guard lock(mutex_);
  Allowance& counts = allowance(kind);
  const std::string pair = pair_key(address, login);
  const bool known = !login.empty() && known_pairs_.contains(pair, now);
  // A known address answers for its own failures only: strangers' failures, at the login or at a
  // shared address, do not hold it back. A reset is never counted per login.
  const bool per_login = kind == Attempt::sign_in && !login.empty();
  int wait = 0;
  if (!login.empty()) wait = counts.pairs.wait_seconds(pair, now);
  if (!known) {
    wait = std::max(wait, counts.addresses.wait_seconds(address, now));
    if (per_login) wait = std::max(wait, counts.logins.wait_seconds(login, now));
  }
  if (wait > 0) return wait;
  const Priority priority = known                                      ? Priority::high
                            : counts.recent.level(address, now) >= 1.0 ? Priority::normal
                                                                       : Priority::low;
  if (!login.empty()) counts.pairs.take(pair, now);
  if (!known) {
    counts.addresses.take(address, now);
    counts.recent.take(address, now);
    if (per_login) counts.logins.take(login, now);
  }
  return Reservation(*this, kind, std::string(address), std::string(login), known, priority, now);
}

void CredentialThrottle::give_back(const Reservation& reservation, bool succeeded, double now) {
  const std::lock_guard lock(mutex_);
  Allowance& counts = allowance(reservation.kind_);
  const std::string& login = reservation.login_;
  const std::string& address = reservation.address_;
  if (!login.empty()) counts.pairs.give_back(pair_key(address, login), now);
  if (!reservation.known_) {
    counts.addresses.give_back(address, now);
    if (succeeded) counts.recent.give_back(address, now);
    if (reservation.kind_ == Attempt::sign_in && !login.empty()) counts.logins.give_back(login, now);
  }
}

void CredentialThrottle::mark_known(std::string_view address, std::string_view login, double now) {
  if (login.empty()) return;
  const std::lock_guard lock(mutex_);
  known_pairs_.add(pair_key(address, login), now);
}

std::optional<int> CredentialThrottle::take_registration(std::string_view address, double now) {
  const std::lock_guard lock(mutex_);
  const int wait = std::max(address_registrations_.wait_seconds(address, now), registrations_.wait_seconds({}, now));
  if (wait > 0) return wait;
  address_registrations_.take(address, now);
  registrations_.take({}, now);
  return std::nullopt;
}

void CredentialThrottle::give_back_registration(std::string_view address, double now) {
  const std::lock_guard lock(mutex_);
  address_registrations_.give_back(address, now);
  registrations_.give_back({}, now);
}

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace quenlari::service
