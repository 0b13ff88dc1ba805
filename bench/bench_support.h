// Shared benchmark helpers. With TESSARIN_BENCH_SMOKE set, every benchmark runs on small
// sizes so CI can run the whole program quickly as a smoke test; timings then mean nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace bench {

inline bool SmokeRun() { return std::getenv("TESSARIN_BENCH_SMOKE") != nullptr; }

// The big plane of the benchmarks: 6000 x 4000, or 64 x 48 in a smoke run.
inline int BigWidth() { return SmokeRun() ? 64 : 6000; }
inline int BigHeight() { return SmokeRun() ? 48 : 4000; }

}  // namespace bench
