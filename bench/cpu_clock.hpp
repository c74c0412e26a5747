#pragma once
// CPU time used so far, in milliseconds, for the benchmarks' per-frame figures.
#include <time.h>

namespace quenlari::bench {

inline double cpu_ms(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The calling thread's CPU time.
inline double thread_cpu_ms() { return cpu_ms(CLOCK_THREAD_CPUTIME_ID); }

// The whole process's CPU time, every thread included.
inline double process_cpu_ms() { return cpu_ms(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace quenlari::bench
