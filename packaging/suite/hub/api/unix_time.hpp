#pragma once
// The clock reading behind unix_now, apart from the clock so that its rule can be tested.
#include <chrono>
#include <cstdint>

namespace quenlari {

// Whole seconds since 1970-01-01 UTC, fractions dropped; the largest i64 for any reading
// before 1970 (even a fraction of a second before), so that everything counts as expired.
std::int64_t unix_seconds(std::chrono::system_clock::time_point reading);

}  // namespace quenlari
