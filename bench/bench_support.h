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

// Sets the OpenMP thread count from the benchmark's argument `arg` (0 or less: leave the
// default, every thread) for the benchmark's lifetime.
class ThreadCount {
 public:
  ThreadCount(const benchmark::State& state, int arg) : saved_(omp_get_max_threads()) {
    if (state.range(arg) > 0) omp_set_num_threads(int(state.range(arg)));
  }
  ~ThreadCount() { omp_set_num_threads(saved_); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

 private:
  int saved_;
};

}  // namespace bench
