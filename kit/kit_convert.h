// Sample-type conversions between 8-bit, 16-bit and float planes, and the split and
// merge of interleaved three-channel 8-bit and 16-bit images. Steps are in bytes; pointers
// and steps need not be multiples of the sample size. The widening conversions are exact;
// the narrowing ones saturate, and NaN becomes 0.
#pragma once

#include "kit/kit_types.h"

// dst = float(src), exactly. kStsNullPtrErr, kStsSizeErr, kStsStepErr.
KIT_API IppStatus ConvertPlane8uTo32f(const uint8_t* src, int srcStep, float* dst, int dstStep,
                                      ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus ConvertPlane16uTo32f(const uint16_t* src, int srcStep, float* dst, int dstStep,
                                       ImageSize roi) KIT_NOEXCEPT;

// dst = round(src) saturated to 0..255 (0..65535): v <= 0, -infinity and NaN give 0,
// +infinity and everything above the top give the top. Rounding: kRoundZero truncates,
// kRoundNearestEven and kRoundNearestAway round halves to even or away from zero.
// Other modes: kStsRoundModeErr, nothing written.
KIT_API IppStatus ConvertPlane32fTo8u(const float* src, int srcStep, uint8_t* dst, int dstStep,
                                      ImageSize roi, RoundingMode mode) KIT_NOEXCEPT;
KIT_API IppStatus ConvertPlane32fTo16u(const float* src, int srcStep, uint16_t* dst, int dstStep,
                                       ImageSize roi, RoundingMode mode) KIT_NOEXCEPT;

// Channel k of every interleaved pixel to plane dst[k], k = 0, 1, 2; all three planes share
// dstStep. kStsNullPtrErr when src, dst or any dst[k] is null.
KIT_API IppStatus SplitInterleaved8u(const uint8_t* src, int srcStep, uint8_t* const dst[3],
                                     int dstStep, ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus SplitInterleaved16u(const uint16_t* src, int srcStep, uint16_t* const dst[3],
                                      int dstStep, ImageSize roi) KIT_NOEXCEPT;

// Plane src[k] to channel k of every interleaved pixel; the three planes share srcStep.
KIT_API IppStatus MergeInterleaved8u(const uint8_t* const src[3], int srcStep, uint8_t* dst,
                                     int dstStep, ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus MergeInterleaved16u(const uint16_t* const src[3], int srcStep, uint16_t* dst,
                                      int dstStep, ImageSize roi) KIT_NOEXCEPT;

// Two-channel pixels (grey and transparency): channel k to plane dst[k], k = 0, 1; both
// planes share dstStep. Statuses as the three-channel split.
KIT_API IppStatus SplitTwoChannel8u(const uint8_t* src, int srcStep, uint8_t* const dst[2],
                                    int dstStep, ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus SplitTwoChannel16u(const uint16_t* src, int srcStep, uint16_t* const dst[2],
                                     int dstStep, ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus SplitTwoChannel32f(const float* src, int srcStep, float* const dst[2],
                                     int dstStep, ImageSize roi) KIT_NOEXCEPT;
