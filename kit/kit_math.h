// Pointwise math, range statistics and thresholds of float planes. Steps are in bytes;
// where a destination is taken it may be the source (same pointer and step). Statuses:
// kStsNullPtrErr, kStsSizeErr, kStsStepErr as every kit operation; errors write nothing,
// warnings (positive) come with the whole result written.
#pragma once

#include "kit/kit_types.h"

// dst = sqrt(src); a negative sample gives NaN and the warning kStsSqrtNegArg (-0 gives -0).
KIT_API IppStatus SquareRootPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                                     ImageSize roi) KIT_NOEXCEPT;
// v = e^v, about 1 ulp: +inf -> +inf, -inf -> 0, overflow -> +inf, underflow through the
// subnormals to 0, NaN -> NaN. No warnings.
KIT_API IppStatus ExponentialInPlace32f(float* srcDst, int srcDstStep, ImageSize roi) KIT_NOEXCEPT;
// dst = ln(src), about 1 ulp: +-0 -> -inf (warning kStsLnZeroArg), negative or -inf -> NaN
// (warning kStsLnNegArg, which wins when both occur), +inf -> +inf, NaN -> NaN.
KIT_API IppStatus NaturalLogPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                                     ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus NaturalLogInPlace32f(float* srcDst, int srcDstStep, ImageSize roi) KIT_NOEXCEPT;
// dst = |src|, the sign bit cleared (NaN stays NaN).
KIT_API IppStatus AbsolutePlane32f(const float* src, int srcStep, float* dst, int dstStep,
                                   ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus AbsoluteInPlace32f(float* srcDst, int srcDstStep, ImageSize roi) KIT_NOEXCEPT;

// *result = the smallest (largest) sample of the region. NaN samples are skipped; a region
// holding only NaN gives NaN. A null result pointer is kStsNullPtrErr.
KIT_API IppStatus PlaneMinimum32f(const float* src, int srcStep, ImageSize roi,
                                  float* result) KIT_NOEXCEPT;
KIT_API IppStatus PlaneMaximum32f(const float* src, int srcStep, ImageSize roi,
                                  float* result) KIT_NOEXCEPT;

// dst = v > thrGT ? valGT : (v < thrLT ? valLT : v); both tests strict, NaN passes through.
// thrLT > thrGT: kStsThresholdErr, nothing written.
KIT_API IppStatus ThresholdBothPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                                        ImageSize roi, float thrLT, float valLT, float thrGT,
                                        float valGT) KIT_NOEXCEPT;
KIT_API IppStatus ThresholdBothInPlace32f(float* srcDst, int srcDstStep, ImageSize roi,
                                          float thrLT, float valLT, float thrGT,
                                          float valGT) KIT_NOEXCEPT;
// dst = min(v, t) (v > t ? t : v) and dst = max(v, t) (v < t ? t : v); NaN samples pass through.
KIT_API IppStatus ClampAbovePlane32f(const float* src, int srcStep, float* dst, int dstStep,
                                     ImageSize roi, float t) KIT_NOEXCEPT;
KIT_API IppStatus ClampBelowPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                                     ImageSize roi, float t) KIT_NOEXCEPT;
