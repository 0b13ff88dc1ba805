// The row loop shared by every row kernel: rows split among threads in contiguous blocks,
// four floats at a time inside a row, no tail (the row padding takes the last group).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/internal/parallel.h"
#include "kit/internal/simd128.h"

namespace row_kernels {

using V = kit::F32x4;

inline V Load(const float* p) noexcept { return kit::LoadU(V(), p); }
inline V Splat(float x) noexcept { return kit::Set(V(), x); }
// Minimum with 1 first: a NaN clamps to 1.
inline V Clamp01(V v, V zero, V one) noexcept { return kit::Max(kit::Min(v, one), zero); }

// Calls group(offset) for offset = y * stride + x, x = 0, 4, ... below width, for every row
// y. `planes` is the number of planes the kernel touches, only to judge whether forking a
// team pays. The group must read all its sources before it stores (in-place calls).
template <class Group>
void ForEachGroup(int32_t height, int32_t width, int32_t stride, int planes,
                  const Group& group) noexcept {
  if (height < 1 || width < 1) return;
  auto rows = [&](int32_t y) {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * stride;
    for (std::ptrdiff_t x = 0; x < width; x += 4) group(row + x);
  };
  // Rows that would run on one thread stay out of the runtime, which makes a team record
  // for every region it serialises (see kit/internal/parallel.h).
  const bool worthIt = int64_t(height) * width * 4 * planes >= kit::kParallelMinBytes &&
                       height > 1 && !omp_in_parallel() && omp_get_max_threads() > 1;
  if (!worthIt) {
    for (int32_t y = 0; y < height; ++y) rows(y);
    return;
  }
#pragma omp parallel for schedule(static)
  for (int32_t y = 0; y < height; ++y) rows(y);
}

}  // namespace row_kernels
