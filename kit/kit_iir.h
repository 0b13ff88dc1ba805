// Recursive (IIR) filtering of float samples with double-precision state, and vector
// reversal. An IIR state holds normalised taps and a delay line that carries on from one
// call to the next.
#pragma once

#include "kit/kit_types.h"

typedef struct IirState64f IirState64f;

// Creates a state of the given order from 2 * (order + 1) taps: feed-forward f0 .. fN, then
// feedback g0 .. gN; all are divided by g0. delayLine (order doubles) may be null for zeros.
// The state comes from the kit allocator; release it with FreeIirState64f.
// kStsNullPtrErr, kStsOrderErr (order < 1), kStsDivByZeroErr (g0 == 0), kStsMemAllocErr.
KIT_API IppStatus CreateIirState64f(const double* taps, int order, const double* delayLine,
                                    IirState64f** state) KIT_NOEXCEPT;

// Replaces the delay line with `order` doubles (null: zeros). kStsNullPtrErr.
KIT_API IppStatus SetIirDelayLine64f(IirState64f* state, const double* delayLine) KIT_NOEXCEPT;

// For each sample in order, in double: y = f0*x + d[0]; d[k-1] = f(k)*x - g(k)*y + d[k] for
// k = 1 .. order-1; d[order-1] = f(order)*x - g(order)*y; the sample becomes float(y). The
// delay line keeps its final value. kStsNullPtrErr, kStsSizeErr (count < 1).
KIT_API IppStatus IirFilterInPlace64f(float* samples, int count,
                                      IirState64f* state) KIT_NOEXCEPT;

// Releases a state; null is ignored.
KIT_API void FreeIirState64f(IirState64f* state) KIT_NOEXCEPT;

// samples[i] <-> samples[count - 1 - i]. kStsNullPtrErr, kStsSizeErr (count < 1).
KIT_API IppStatus ReverseVectorInPlace32f(float* samples, int count) KIT_NOEXCEPT;
