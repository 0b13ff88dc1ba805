// Row-block parallelism for kit operations. Each thread of the team takes one contiguous
// block of rows (a static schedule), so results never depend on the thread count. Small
// jobs, and calls made from inside another parallel region, run on the calling thread.
//
// Every parallel region forks the whole team (the default team size), and an operation
// that has work for fewer threads lets the others wait: a region of fewer threads makes
// the runtime end the rest, and the next full region has to create them again. Work for
// one thread runs on the calling thread without entering a region at all, since the
// runtime makes a record for every region it serialises. A thread or a record the runtime
// cannot make (when the address space is exhausted) ends the whole process.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

namespace kit {

// Below this many bytes touched, forking a team costs more than it saves.
constexpr int64_t kParallelMinBytes = int64_t(1) << 19;
// The same for the streaming conversions, splits and constant scalings that callers run on
// strips of a few rows: a waiting team forks in microseconds, and each thread keeps the
// same rows from one such call to the next, so they stay in its cache.
constexpr int64_t kStripParallelBytes = int64_t(1) << 17;

// fn(y0, y1) handles rows [y0, y1) when the job touches at least minBytes. fn must not throw.
// Cheap operations that callers run on strips of a few rows pass a threshold below the
// default, since a waiting team forks in microseconds.
template <class Fn>
void ForRowBlocksFrom(int64_t minBytes, int rows, int64_t bytesPerRow, Fn&& fn) noexcept {
  if (rows <= 0) return;
  const bool worthIt = int64_t(rows) * bytesPerRow >= minBytes && rows > 1 &&
                       !omp_in_parallel() && omp_get_max_threads() > 1;
  if (!worthIt) {
    fn(0, rows);
    return;
  }
#pragma omp parallel
  {
    const int nt = omp_get_num_threads();
    const int t = omp_get_thread_num();
    const int y0 = int(int64_t(rows) * t / nt);
    const int y1 = int(int64_t(rows) * (t + 1) / nt);
    if (y0 < y1) fn(y0, y1);
  }
}

// Thread slots of a kit work buffer (at most 64), fixed for the process: a buffer sized by
// one call must still fit the run of a later one, whatever the team size is by then.
inline int WorkBufferThreadSlots() noexcept {
  static const int slots = std::clamp(omp_get_num_procs(), 1, 64);
  return slots;
}

// fn(y0, y1) handles rows [y0, y1). fn must not throw.
template <class Fn>
void ForRowBlocks(int rows, int64_t bytesPerRow, Fn&& fn) noexcept {
  ForRowBlocksFrom(kParallelMinBytes, rows, bytesPerRow, static_cast<Fn&&>(fn));
}

}  // namespace kit
