// The exception-safe parallel loops of the image library and the layers above it.
// Iterations are statically scheduled (each thread one contiguous block, in order); when
// the runtime declines to fork, the loop runs on the calling thread. An exception never
// crosses the region: the first one is kept and thrown again on the calling thread after
// the loop.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <exception>

namespace tessarin {

// fn(lo, hi) is called once per thread with its block [lo, hi), so per-thread state
// (temporaries) is made once per block instead of once per iteration. An exception ends the
// block it came from; the other blocks run to their end.
template <class Fn>
void ParallelForBlocks(int begin, int end, Fn&& fn) {
  if (begin >= end) return;
  const int64_t count = int64_t(end) - begin;
  // One block is not worth entering the runtime, which makes a team record for every
  // region it serialises (and ends the process when it cannot): inside another region, or
  // with a team of one, the block runs here.
  if (count == 1 || omp_in_parallel() || omp_get_max_threads() == 1) {
    fn(begin, end);
    return;
  }
  std::exception_ptr error;
#pragma omp parallel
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

// fn(i) for every i in [begin, end). After an exception, no thread starts a further
// iteration.
template <class Fn>
void ParallelFor(int begin, int end, Fn&& fn) {
  std::atomic<bool> failed{false};
  ParallelForBlocks(begin, end, [&](int lo, int hi) {
    for (int i = lo; i < hi && !failed.load(std::memory_order_relaxed); ++i) {
      try {
        fn(i);
      } catch (...) {
        failed.store(true, std::memory_order_relaxed);
        throw;
      }
    }
  });
}

}  // namespace tessarin
