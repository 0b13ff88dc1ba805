// Tone curves as chains of per-plane kit passes (logistic curve, sigmoidal contrast) and
// the two look-ups (direct table, cubic through control points). Each pass covers every
// plane before the next one starts.
#include <cmath>

#include "image/vx_image.h"

namespace {

// Every sample x of every plane becomes 1 / x. An owned plane is one block of step x height
// floats, so it goes to the kit as a single vector; a view's rows only cover its width (the
// rest of each step belongs to the parent), so a view goes row by row.
void Reciprocal(VxImage& img) {
  for (int32_t i = 0; i < img.planes; ++i) {
    const int32_t rowFloats = img.steps[i] / 4;
    if (img.storage == Owned) {
      (void)ReverseDivideVectorInPlace32f(1.0f, img.data[i], rowFloats * img.height);
      continue;
    }
    for (int32_t y = 0; y < img.height; ++y)
      (void)ReverseDivideVectorInPlace32f(1.0f, img.data[i] + std::ptrdiff_t(y) * rowFloats,
                                          img.width);
  }
}

}  // namespace

void VxImage::SigmoidCurve(float gain, float mid) { SigmoidCurveFrom(*this, gain, mid); }

void VxImage::SigmoidCurveFrom(const VxImage& src, float gain, float mid) {
  // t = 1 / (1 + exp(-gain (v - mid))).
  *this = src - mid;
  *this *= -gain;
  Exp();
  *this += 1.0f;
  Reciprocal(*this);
  // Stretch the logistic's values at 0 and 1, widened by a margin, onto [0, 1]; the margin
  // keeps the divisor away from 0 for any finite gain and mid.
  const float margin = 1e-6f;
  const float lo = 1.0f / (std::exp(gain * mid) + 1.0f) - margin;
  *this -= lo;
  const float d = (margin + 1.0f / (std::exp((1.0f - mid) * -gain) + 1.0f)) - lo;
  *this /= d;
  Threshold(0.0f, 0.0f, 1.0f, 1.0f);
}

void VxImage::SigmoidContrast(float s) { SigmoidContrastFrom(*this, s); }

void VxImage::SigmoidContrastFrom(const VxImage& src, float s) {
  const float a = std::fabs(s);
  if (a <= 0.5f) {
    // Dead zone: a copy, which leaves an image passed as its own source untouched.
    CopyFrom(src);
    return;
  }
  // The logistic of slope a centred on 0.5, at 0 and at 1.
  const float c = 1.0f / (std::exp((-a) * -0.5f) + 1.0f);
  const float e = 1.0f / (std::exp(-(0.5f * a)) + 1.0f);
  const float d = e - c;
  if (s > 0.0f) {
    // (1 / (1 + exp(-a (v - 0.5))) - c) / d, the reciprocal as exp(-ln(...)).
    *this = src - 0.5f;
    *this *= -a;
    Exp();
    *this += 1.0f;
    Ln();
    *this *= -1.0f;
    Exp();
    *this -= c;
    *this /= d;
    return;
  }
  // The inverse: ln(y / (1 - y)) / a + 0.5 with y = d v + c. T is owned here and released
  // on every path, exceptions included.
  VxImage t(src.width, src.height, src.planes);
  t = src * d;
  t += c;
  AllocateLikeIfEmpty(t);
  *this = t * -1.0f;
  *this += 1.0f;
  *this = t / *this;
  Ln();
  const float r = 1.0f / a;
  *this *= r;
  *this += 0.5f;
}

void VxImage::ApplyLut(const float* table, int n) {
  // n - 0.001 maps [0, 1] onto entries 0 .. n - 1 with one multiplication; the kit clamps
  // indices outside the table, so out-of-range samples take the nearest end.
  const float scale = float(double(n) - 0.001);
  for (int32_t i = 0; i < planes; ++i)
    (void)LookupTableInPlace32f(data[i], steps[i], Size(), table, n, scale);
}

void VxImage::CubicLutFrom(const VxImage& src, const float* levels, const float* values,
                           int nLevels) {
  if (planes == 0 || src.planes == 0) return;
  (void)CubicLookupPlane32f(src.data[0], src.steps[0], data[0], steps[0], Size(), values, levels,
                            nLevels);
}
