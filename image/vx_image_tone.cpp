// Tone curves as chains of per-plane kit passes (logistic curve, sigmoidal contrast) and
// the two look-ups (direct table, cubic through control points). Each pass covers every
// plane before the next one starts.
#include <cmath>
#include <cstdint>

#include "image/operands.h"
#include "image/vx_image.h"

namespace {

// Every sample x of every plane becomes 1 / x. An owned plane is one block of step x height
// floats, so it goes to the kit as a single vector; a view's rows only cover its width (the
// rest of each step belongs to the parent), so a view goes row by row.
void Reciprocal(VxImage& img) {
  for (int32_t i = 0; i < img.planes; ++i) {
    const int32_t rowFloats = img.steps[i] / 4;
    // A plane of more floats than one vector can count also goes row by row.
    const int64_t planeFloats = int64_t(rowFloats) * img.height;
    if (img.storage == Owned && planeFloats <= INT32_MAX) {
      (void)ReverseDivideVectorInPlace32f(1.0f, img.data[i], int32_t(planeFloats));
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
  const int32_t n = operands::RequireSourceFor(*this, src);
  if (n == 0) return;
  if (!IsEmpty() && operands::NothingToWrite(*this)) return;
  // The first pass reads src (from a copy where it meets this image); the later passes work
  // on the planes it wrote, so further planes of this image keep their pixels.
  *this = src - mid;
  VxImage view;
  VxImage& t = operands::LeadingPlanes(*this, n, view);
  // t = 1 / (1 + exp(-gain (v - mid))).
  t *= -gain;
  t.Exp();
  t += 1.0f;
  Reciprocal(t);
  // Stretch the logistic's values at 0 and 1, widened by a margin, onto [0, 1]; the margin
  // keeps the divisor away from 0 for any finite gain and mid.
  const float margin = 1e-6f;
  const float lo = 1.0f / (std::exp(gain * mid) + 1.0f) - margin;
  t -= lo;
  const float d = (margin + 1.0f / (std::exp((1.0f - mid) * -gain) + 1.0f)) - lo;
  t /= d;
  t.Threshold(0.0f, 0.0f, 1.0f, 1.0f);
}

void VxImage::SigmoidContrast(float s) { SigmoidContrastFrom(*this, s); }

void VxImage::SigmoidContrastFrom(const VxImage& src, float s) {
  const int32_t n = operands::RequireSourceFor(*this, src);
  if (n == 0) return;
  if (!IsEmpty() && operands::NothingToWrite(*this)) return;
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
  // Either branch reads src in its first pass only; the passes after it work on the planes
  // that pass wrote, so further planes of this image keep their pixels.
  VxImage view;
  if (s > 0.0f) {
    // (1 / (1 + exp(-a (v - 0.5))) - c) / d, the reciprocal as exp(-ln(...)).
    *this = src - 0.5f;
    VxImage& t = operands::LeadingPlanes(*this, n, view);
    t *= -a;
    t.Exp();
    t += 1.0f;
    t.Ln();
    t *= -1.0f;
    t.Exp();
    t -= c;
    t /= d;
    return;
  }
  // The inverse: ln(y / (1 - y)) / a + 0.5 with y = d v + c. T is owned here and released
  // on every path, exceptions included; it is a copy, so src may meet this image.
  VxImage t(src.width, src.height, src.planes);
  t = src * d;
  t += c;
  AllocateLikeIfEmpty(t);
  VxImage& out = operands::LeadingPlanes(*this, n, view);
  out = t * -1.0f;
  out += 1.0f;
  out = t / out;
  out.Ln();
  const float r = 1.0f / a;
  out *= r;
  out += 0.5f;
}

void VxImage::ApplyLut(const float* table, int n) {
  if (table == nullptr) operands::Refuse(kStsNullPtrErr);
  if (n < 1) operands::Refuse(kStsSizeErr);
  operands::RequireShape(*this);
  // n - 0.001 maps [0, 1] onto entries 0 .. n - 1 with one multiplication; the kit clamps
  // indices outside the table, so out-of-range samples take the nearest end.
  const float scale = float(double(n) - 0.001);
  for (int32_t i = 0; i < planes; ++i)
    (void)LookupTableInPlace32f(data[i], steps[i], Size(), table, n, scale);
}

void VxImage::CubicLutFrom(const VxImage& src, const float* levels, const float* values,
                           int nLevels) {
  // This image is never allocated here: it must have the plane 0 it writes.
  operands::RequireNotEmpty(*this);
  operands::RequireSourceFor(*this, src);
  if (nLevels < 2) return;
  if (levels == nullptr || values == nullptr) operands::Refuse(kStsNullPtrErr);
  if (operands::NothingToWrite(*this)) return;
  // The kit reads each sample before it writes the same position.
  const operands::Source from(src, 1, *this, 1, true);
  (void)CubicLookupPlane32f(from->data[0], from->steps[0], data[0], steps[0], Size(), values,
                            levels, nLevels);
}
