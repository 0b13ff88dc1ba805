// Shared benchmark helpers. With TESSARIN_BENCH_SMOKE set, every benchmark runs on small
// sizes so CI can run the whole program quickly as a smoke test; timings then mean nothing.
#pragma once

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>

namespace bench {

inline bool SmokeRun() { return std::getenv("TESSARIN_BENCH_SMOKE") != nullptr; }

// The big plane of the benchmarks: 6000 x 4000, or 64 x 48 in a smoke run.
inline int BigWidth() { return SmokeRun() ? 64 : 6000; }
inline int BigHeight() { return SmokeRun() ? 48 : 4000; }

// Sets the OpenMP team size for one benchmark (0: every processor) and restores it after.
struct ScopedThreads {
  int saved = omp_get_max_threads();
  explicit ScopedThreads(int n) { omp_set_num_threads(n > 0 ? n : omp_get_num_procs()); }
  ~ScopedThreads() { omp_set_num_threads(saved); }
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;
};

}  // namespace bench
