// One-dimensional convolution along rows or columns without border handling. Both share
// one kernel: output i sums taps[k] * in[i + k * stride] in tap order, so the row filter
// (stride 1) and the column filter (stride = one row) round identically.
#include <cstddef>

#include "kit/internal/checks.h"
#include "kit/internal/parallel.h"
#include "kit/internal/simd128.h"
#include "kit/kit_filters.h"

namespace {

using kit::F32x1;
using kit::F32x4;
using kit::Row;

// U vectors of V lanes: out[j] = sum over k of taps[k] * in[j + k * stride].
template <class V, int U>
inline void SumTaps(const float* in, std::ptrdiff_t stride, const float* taps, int tapCount,
                    float* out) noexcept {
  constexpr int L = V::kLanes;
  V acc[U];
  const V t0 = Set(V{}, taps[0]);
  for (int u = 0; u < U; ++u) acc[u] = t0 * LoadU(V{}, in + u * L);
  for (int k = 1; k < tapCount; ++k) {
    const V t = Set(V{}, taps[k]);
    const float* p = in + k * stride;
    for (int u = 0; u < U; ++u) acc[u] = acc[u] + t * LoadU(V{}, p + u * L);
  }
  for (int u = 0; u < U; ++u) StoreU(acc[u], out + u * L);
}

// One output row of `width` pixels from `in` (the first input of pixel 0).
void FilterLine(const float* in, std::ptrdiff_t stride, const float* taps, int tapCount,
                float* out, int width) noexcept {
  int x = 0;
  for (; x + 16 <= width; x += 16) SumTaps<F32x4, 4>(in + x, stride, taps, tapCount, out + x);
  for (; x + 4 <= width; x += 4) SumTaps<F32x4, 1>(in + x, stride, taps, tapCount, out + x);
  for (; x < width; ++x) SumTaps<F32x1, 1>(in + x, stride, taps, tapCount, out + x);
}

IppStatus Filter1D(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                   const float* taps, int tapCount, int anchor, bool alongRows) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst, taps}, roi, {srcStep, dstStep})) return st;
  if (tapCount < 1) return kit::KitError(kStsKernelSizeErr);
  if (anchor < 0 || anchor >= tapCount) return kit::KitError(kStsAnchorErr);
  const std::ptrdiff_t stride = alongRows ? 1 : srcStep / 4;
  const std::ptrdiff_t back = alongRows ? anchor : anchor * (srcStep / 4);
  kit::ForRowBlocks(roi.height, int64_t(roi.width) * 4 * (tapCount + 1), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      FilterLine(Row(src, srcStep, y) - back, stride, taps, tapCount, Row(dst, dstStep, y),
                 roi.width);
  });
  return kStsNoErr;
}

}  // namespace

IppStatus ippiFilterRow_32f_C1R(const float* src, int srcStep, float* dst, int dstStep,
                                ImageSize roi, const float* taps, int tapCount,
                                int anchor) noexcept {
  return Filter1D(src, srcStep, dst, dstStep, roi, taps, tapCount, anchor, true);
}

IppStatus ippiFilterColumn_32f_C1R(const float* src, int srcStep, float* dst, int dstStep,
                                   ImageSize roi, const float* taps, int tapCount,
                                   int anchor) noexcept {
  return Filter1D(src, srcStep, dst, dstStep, roi, taps, tapCount, anchor, false);
}
