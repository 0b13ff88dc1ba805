// The one exception-safe parallel loop of the image library and the layers above it.
// Iterations are statically scheduled (each thread one contiguous block, in order); when
// the runtime declines to fork, the loop runs on the calling thread. An exception never
// crosses the region: the first one is kept, later iterations are skipped, and it is
// thrown again on the calling thread after the loop.
#pragma once

#include <omp.h>

#include <atomic>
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

}  // namespace tessarin
