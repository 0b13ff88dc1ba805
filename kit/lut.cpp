// Table look-up and cubic interpolation through control points for float planes.
#include <algorithm>
#include <cmath>

#include "kit/internal/checks.h"
#include "kit/internal/cubic_curve.h"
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
  // The last index as a float, rounded down: above 2^24 float(n - 1) may round up to n.
  float top = float(n - 1);
  if (double(top) > double(n - 1)) top = std::nextafter(top, 0.0f);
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

IppStatus CubicLookupPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                              ImageSize roi, const float* values, const float* levels,
                              int nLevels) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst, values, levels}, roi, {srcStep, dstStep}))
    return st;
  if (nLevels < 2) return kit::KitError(kStsLutLevelsErr);
  const bool wide = KitGetCodePath() >= kPathAvx2;
  kit::ForRowBlocks(roi.height, int64_t(roi.width) * 32, [&](int y0, int y1) {
    kit::IntervalCurve curve;
    for (int y = y0; y < y1; ++y) {
      const float* s = Row(src, srcStep, y);
      float* d = Row(dst, dstStep, y);
      int x = wide ? kit::CubicRowAvx2(s, d, roi.width, levels, values, nLevels) : 0;
      for (; x < roi.width; ++x) d[x] = kit::CubicSample(s[x], curve, levels, values, nLevels);
    }
  });
  return kStsNoErr;
}
