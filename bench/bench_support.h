// Shared benchmark helpers. With TESSARIN_BENCH_SMOKE set, every benchmark runs on small
// sizes so CI can run the whole program quickly as a smoke test; timings then mean nothing.
#pragma once

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/kit.h"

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

// A BigWidth x BigHeight float source plane filled by fill(x, y), row by row, and a
// destination of the same size, touched so the first timed call does not pay its page faults.
struct PlanePair {
  template <class Fill>
  explicit PlanePair(Fill fill) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src[size_t(y) * size_t(srcStep / 4) + size_t(x)] = fill(x, y);
    std::memset(dst, 0, size_t(dstStep) * size_t(h));
  }
  ~PlanePair() {
    FreeAlignedPlane(src);
    FreeAlignedPlane(dst);
  }
  PlanePair(const PlanePair&) = delete;
  PlanePair& operator=(const PlanePair&) = delete;

  ImageSize Size() const { return ImageSize{w, h}; }
  int64_t Bytes() const { return int64_t(w) * h * 4; }

  int w = BigWidth(), h = BigHeight();
  int srcStep = 0, dstStep = 0;
  float* src = AllocateAlignedPlane32f(w, h, &srcStep);
  float* dst = AllocateAlignedPlane32f(w, h, &dstStep);
};

}  // namespace bench
