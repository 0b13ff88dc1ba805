// Table look-up and cubic interpolation through control points for float planes.
#include <algorithm>

#include "kit/internal/checks.h"
#include "kit/internal/math_rows.h"
#include "kit/internal/parallel.h"
#include "kit/internal/pointwise.h"
#include "kit/kit_core.h"
#include "kit/kit_lut.h"

using kit::Row;

IppStatus LookupTableInPlace32f(float* srcDst, int srcDstStep, ImageSize roi, const float* table,
                                int n, float scale) noexcept {
  if (IppStatus st = kit::CheckPlanes({srcDst, table}, roi, {srcDstStep})) return st;
  if (n <= 0) return kit::KitError(kStsSizeErr);
  const float top = float(n - 1);
  // Clamped in float before the conversion: Max(t, 0) turns NaN into 0, Min(t, top) stops
  // +inf and huge values at the last entry.
  const auto lookup = [&](auto v) {
    using V = decltype(v);
    const V t = Min(Max(v * Set(V{}, scale), Set(V{}, 0.0f)), Set(V{}, top));
    return kit::LookupTrunc(table, t);
  };
  const bool wide = KitGetCodePath() >= kPathAvx2;
  kit::MapRows(
      srcDst, srcDstStep, srcDst, srcDstStep, roi, [&](auto v, auto&) { return lookup(v); },
      [&](const float* s, float* d, int w, uint32_t&) {
        return wide ? kit::LookupRowAvx2(s, d, w, table, scale, top) : 0;
      });
  return kStsNoErr;
}

namespace {

// Value at v of the Lagrange polynomial through points first .. first + count - 1.
inline double Interpolate(const float* levels, const float* values, int first, int count,
                          double v) noexcept {
  double sum = 0.0;
  for (int j = first; j < first + count; ++j) {
    double w = values[j];
    for (int m = first; m < first + count; ++m)
      if (m != j) w *= (v - levels[m]) / (double(levels[j]) - levels[m]);
    sum += w;
  }
  return sum;
}

}  // namespace

IppStatus CubicLookupPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                              ImageSize roi, const float* values, const float* levels,
                              int nLevels) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst, values, levels}, roi, {srcStep, dstStep}))
    return st;
  if (nLevels < 2) return kit::KitError(kStsLutLevelsErr);
  const float first = levels[0];
  const float last = levels[nLevels - 1];
  kit::ForRowBlocks(roi.height, int64_t(roi.width) * 64, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* s = Row(src, srcStep, y);
      float* d = Row(dst, dstStep, y);
      for (int x = 0; x < roi.width; ++x) {
        const float v = s[x];
        if (!(v >= first && v < last)) {
          d[x] = v;
          continue;
        }
        // levels[k] <= v < levels[k + 1].
        const int k = int(std::upper_bound(levels, levels + nLevels, v) - levels) - 1;
        const int lo = nLevels >= 4 ? std::clamp(k - 1, 0, nLevels - 4) : k;
        const int count = nLevels >= 4 ? 4 : 2;
        d[x] = float(Interpolate(levels, values, lo, count, v));
      }
    }
  });
  return kStsNoErr;
}
