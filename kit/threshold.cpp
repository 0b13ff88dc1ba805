// Two-sided thresholds and one-sided clamps of float planes. The comparisons are written
// so that a NaN sample fails every test and passes through unchanged.
#include "kit/internal/pointwise.h"
#include "kit/kit_math.h"

namespace {

using kit::MapRows;

}  // namespace

IppStatus ThresholdBothPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                                ImageSize roi, float thrLT, float valLT, float thrGT,
                                float valGT) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst}, roi, {srcStep, dstStep})) return st;
  if (thrLT > thrGT) return kit::KitError(kStsThresholdErr);
  MapRows(src, srcStep, dst, dstStep, roi, [=](auto v, auto&) {
    using V = decltype(v);
    const V low = Select(Lt(v, Set(V{}, thrLT)), Set(V{}, valLT), v);
    return Select(Gt(v, Set(V{}, thrGT)), Set(V{}, valGT), low);
  });
  return kStsNoErr;
}

IppStatus ThresholdBothInPlace32f(float* srcDst, int srcDstStep, ImageSize roi, float thrLT,
                                  float valLT, float thrGT, float valGT) noexcept {
  return ThresholdBothPlane32f(srcDst, srcDstStep, srcDst, srcDstStep, roi, thrLT, valLT, thrGT,
                               valGT);
}

IppStatus ClampAbovePlane32f(const float* src, int srcStep, float* dst, int dstStep,
                             ImageSize roi, float t) noexcept {
  // Min(t, v) = t < v ? t : v keeps a NaN v; Max likewise below.
  return kit::MapWithConstant(src, srcStep, t, dst, dstStep, roi,
                              [](auto v, auto c) { return Min(c, v); });
}

IppStatus ClampBelowPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                             ImageSize roi, float t) noexcept {
  return kit::MapWithConstant(src, srcStep, t, dst, dstStep, roi,
                              [](auto v, auto c) { return Max(c, v); });
}
