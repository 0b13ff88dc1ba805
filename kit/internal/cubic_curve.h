// The cubic look-up's per-sample work, shared by the portable loop (lut.cpp) and the AVX2
// loop (lut_avx2.cpp). Internal linkage on purpose: each file compiles its own copy for
// its own instruction set, with the same operations in the same order.
#pragma once

#include <algorithm>

namespace kit {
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

// One sample: the curve of its interval, or the sample itself outside [levels[0], last).
// Neighbouring samples mostly share an interval, so `curve` is kept between calls.
inline float CubicSample(float v, IntervalCurve& curve, const float* levels, const float* values,
                         int nLevels) noexcept {
  if (!(v >= levels[0] && v < levels[nLevels - 1])) return v;
  if (!(v >= curve.lo && v < curve.hi)) {
    const int k = int(std::upper_bound(levels, levels + nLevels, v) - levels) - 1;
    curve.Build(levels, values, nLevels, k);
  }
  return float(curve.At(v));
}

}  // namespace
}  // namespace kit
