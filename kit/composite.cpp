// Composition of two planes with constant alphas. The weight of the second plane is one
// scalar product taken before the loop, so the row loop is two products and a sum.
#include "kit/internal/pointwise.h"
#include "kit/kit_arith.h"

IppStatus AlphaCompositeConstant32f(const float* src1, int src1Step, float alpha1,
                                    const float* src2, int src2Step, float alpha2, float* dst,
                                    int dstStep, ImageSize roi, AlphaRule rule) noexcept {
  if (IppStatus st = kit::CheckPlanes({src1, src2, dst}, roi, {src1Step, src2Step, dstStep}))
    return st;
  if (rule != kAlphaOver) return kit::KitError(kStsBadArgErr);
  const float w1 = alpha1;
  const float w2 = (1.0f - alpha1) * alpha2;
  kit::MapRows2(src1, src1Step, src2, src2Step, dst, dstStep, roi,
                [w1, w2](auto p, auto q, auto&) {
                  using V = decltype(p);
                  return p * kit::Set(V{}, w1) + q * kit::Set(V{}, w2);
                });
  return kStsNoErr;
}
