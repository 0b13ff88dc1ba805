// Table look-up and cubic interpolation through control points for float planes.
#include <algorithm>
#include <cmath>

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

namespace {

// The interpolating polynomial of one interval in Lagrange form, with the divisions done
// once: p(v) = sum over j of weight[j] * prod over m != j of (v - x[m]).
struct IntervalCurve {
  float lo = 1.0f, hi = 0.0f;  // the interval [lo, hi); empty until built
  int count = 0;
  double x[4] = {};
  double weight[4] = {};

  void Build(const float* levels, const float* values, int nLevels, int interval) noexcept {
    lo = levels[interval];
    hi = levels[interval + 1];
    count = nLevels >= 4 ? 4 : 2;
    const int first = nLevels >= 4 ? std::clamp(interval - 1, 0, nLevels - 4) : interval;
    for (int j = 0; j < count; ++j) x[j] = levels[first + j];
    for (int j = 0; j < count; ++j) {
      double w = values[first + j];
      for (int m = 0; m < count; ++m)
        if (m != j) w /= x[j] - x[m];
      weight[j] = w;
    }
  }

  double At(double v) const noexcept {
    const double d0 = v - x[0], d1 = v - x[1];
    if (count == 2) return weight[0] * d1 + weight[1] * d0;
    const double d2 = v - x[2], d3 = v - x[3];
    return weight[0] * (d1 * d2 * d3) + weight[1] * (d0 * d2 * d3) + weight[2] * (d0 * d1 * d3) +
           weight[3] * (d0 * d1 * d2);
  }
};

}  // namespace

IppStatus CubicLookupPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                              ImageSize roi, const float* values, const float* levels,
                              int nLevels) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst, values, levels}, roi, {srcStep, dstStep}))
    return st;
  if (nLevels < 2) return kit::KitError(kStsLutLevelsErr);
  const float first = levels[0];
  const float last = levels[nLevels - 1];
  kit::ForRowBlocks(roi.height, int64_t(roi.width) * 32, [&](int y0, int y1) {
    // Neighbouring samples mostly share an interval, so its curve is kept between samples.
    IntervalCurve curve;
    for (int y = y0; y < y1; ++y) {
      const float* s = Row(src, srcStep, y);
      float* d = Row(dst, dstStep, y);
      for (int x = 0; x < roi.width; ++x) {
        const float v = s[x];
        if (!(v >= first && v < last)) {
          d[x] = v;
          continue;
        }
        if (!(v >= curve.lo && v < curve.hi)) {
          const int k = int(std::upper_bound(levels, levels + nLevels, v) - levels) - 1;
          curve.Build(levels, values, nLevels, k);
        }
        d[x] = float(curve.At(v));
      }
    }
  });
  return kStsNoErr;
}
