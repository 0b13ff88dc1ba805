// The one exception-safe parallel loop of the image library and the layers above it.
// Iterations are statically scheduled (each thread one contiguous block, in order); when
// the runtime declines to fork, the loop runs on the calling thread. An exception never
// crosses the region: the first one is kept, later iterations are skipped, and it is
// thrown again on the calling thread after the loop.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <exception>

namespace tessarin {

template <class Fn>
void ParallelFor(int begin, int end, Fn&& fn) {
  if (begin >= end) return;
  std::exception_ptr error;
  std::atomic<bool> failed{false};
#pragma omp parallel for schedule(static) if (end - begin > 1)
  for (int i = begin; i < end; ++i) {
    if (failed.load(std::memory_order_relaxed)) continue;
    try {
      fn(i);
    } catch (...) {
#pragma omp critical(tessarin_parallel_for_error)
      {
        if (!error) error = std::current_exception();
      }
      failed.store(true, std::memory_order_relaxed);
    }
  }
  if (error) std::rethrow_exception(error);
}

// The same loop handed out as one contiguous block per thread: fn(lo, hi) is called once per
// thread with its block [lo, hi), in ascending order of blocks when the calling thread runs
// alone, so per-thread state (temporaries) is made once per block instead of once per
// iteration. An exception ends the block it came from; the other blocks run to their end,
// and the first exception is thrown again on the calling thread.
template <class Fn>
void ParallelForBlocks(int begin, int end, Fn&& fn) {
  if (begin >= end) return;
  std::exception_ptr error;
  const int64_t count = int64_t(end) - begin;
#pragma omp parallel if (count > 1)
  {
    const int64_t nt = omp_get_num_threads();
    const int64_t t = omp_get_thread_num();
    const int lo = int(begin + count * t / nt);
    const int hi = int(begin + count * (t + 1) / nt);
    if (lo < hi) {
      try {
        fn(lo, hi);
      } catch (...) {
#pragma omp critical(tessarin_parallel_for_error)
        {
          if (!error) error = std::current_exception();
        }
      }
    }
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace tessarin
