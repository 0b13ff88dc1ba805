// Arithmetic of float planes with a constant and between two planes, in place or into a
// destination, and a reversed division over a vector. Steps are in bytes. A destination
// may be a source (same pointer and step), never a partial overlap. IEEE semantics: NaN
// propagates, a zero divisor sample gives +-inf or NaN. Statuses: kStsNullPtrErr,
// kStsSizeErr, kStsStepErr as every kit operation; errors write nothing.
#pragma once

#include "kit/kit_types.h"

// ---- With a constant, into a destination: dst = src op value ----
KIT_API IppStatus ippiAddC_32f_C1R(const float* src, int srcStep, float value, float* dst,
                                   int dstStep, ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus ippiSubC_32f_C1R(const float* src, int srcStep, float value, float* dst,
                                   int dstStep, ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus ippiMulC_32f_C1R(const float* src, int srcStep, float value, float* dst,
                                   int dstStep, ImageSize roi) KIT_NOEXCEPT;
// dst = src * (1.0f / value): the single-precision reciprocal, then a multiplication.
// value == 0 (either sign): kStsDivByZeroErr, nothing written.
KIT_API IppStatus DivideByConstant32f(const float* src, int srcStep, float value, float* dst,
                                      int dstStep, ImageSize roi) KIT_NOEXCEPT;

// ---- With a constant, in place: v = v op value ----
KIT_API IppStatus AddConstantInPlace32f(float value, float* srcDst, int srcDstStep,
                                        ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus SubtractConstantInPlace32f(float value, float* srcDst, int srcDstStep,
                                             ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus MultiplyConstantInPlace32f(float value, float* srcDst, int srcDstStep,
                                             ImageSize roi) KIT_NOEXCEPT;
// v = v * (1.0f / value); value == 0: kStsDivByZeroErr, nothing written.
KIT_API IppStatus DivideConstantInPlace32f(float value, float* srcDst, int srcDstStep,
                                           ImageSize roi) KIT_NOEXCEPT;

// ---- Two planes into a destination. The subtrahend and the divisor come FIRST ----
// dst = src2 + src1.
KIT_API IppStatus ippiAdd_32f_C1R(const float* src1, int src1Step, const float* src2,
                                  int src2Step, float* dst, int dstStep,
                                  ImageSize roi) KIT_NOEXCEPT;
// dst = src2 - src1.
KIT_API IppStatus ippiSub_32f_C1R(const float* src1, int src1Step, const float* src2,
                                  int src2Step, float* dst, int dstStep,
                                  ImageSize roi) KIT_NOEXCEPT;
// dst = src2 * src1.
KIT_API IppStatus ippiMul_32f_C1R(const float* src1, int src1Step, const float* src2,
                                  int src2Step, float* dst, int dstStep,
                                  ImageSize roi) KIT_NOEXCEPT;
// dst = dividend / divisor, a true division. dst may be either source, so the in-place
// division passes the destination as dividend. A zero divisor sample gives +inf, -inf or
// NaN (0/0, NaN/0) and the warning kStsDivByZero; the whole result is written.
KIT_API IppStatus DividePlanes32f(const float* divisor, int divisorStep, const float* dividend,
                                  int dividendStep, float* dst, int dstStep,
                                  ImageSize roi) KIT_NOEXCEPT;

// ---- Two planes in place: srcDst = srcDst op src ----
KIT_API IppStatus ippiAdd_32f_C1IR(const float* src, int srcStep, float* srcDst, int srcDstStep,
                                   ImageSize roi) KIT_NOEXCEPT;
// srcDst = srcDst - src.
KIT_API IppStatus ippiSub_32f_C1IR(const float* src, int srcStep, float* srcDst, int srcDstStep,
                                   ImageSize roi) KIT_NOEXCEPT;
KIT_API IppStatus ippiMul_32f_C1IR(const float* src, int srcStep, float* srcDst, int srcDstStep,
                                   ImageSize roi) KIT_NOEXCEPT;

// ---- Composition of two planes with constant alphas ----
// How the two alphas combine. Only "over" exists.
typedef enum AlphaRule { kAlphaOver = 0 } AlphaRule;

// Over: dst = alpha1 * src1 + w * src2 with w = (1 - alpha1) * alpha2 computed once, so
// alpha2 = 1 gives exactly alpha1 * src1 + (1 - alpha1) * src2. No alpha is clamped;
// dst may be either source. Any other rule: kStsBadArgErr, nothing written.
KIT_API IppStatus AlphaCompositeConstant32f(const float* src1, int src1Step, float alpha1,
                                            const float* src2, int src2Step, float alpha2,
                                            float* dst, int dstStep, ImageSize roi,
                                            AlphaRule rule) KIT_NOEXCEPT;

// ---- Vector ----
// Every x of srcDst[0..len) becomes value / x (a true division). len <= 0: kStsSizeErr.
// A zero x gives +-inf or NaN and the warning kStsDivByZero.
KIT_API IppStatus ReverseDivideVectorInPlace32f(float value, float* srcDst,
                                                int len) KIT_NOEXCEPT;
