// Look-up tables over float planes: direct indexing into a sampled curve, and the cubic
// interpolation through control points. Steps are in bytes.
#pragma once

#include "kit/kit_types.h"

// v = table[i] with i = trunc(v * scale) clamped to [0, n - 1] (for n above 2^24, to the
// largest float not above n - 1); NaN takes table[0].
// The index never leaves the table. n <= 0: kStsSizeErr; null table: kStsNullPtrErr.
KIT_API IppStatus LookupTableInPlace32f(float* srcDst, int srcDstStep, ImageSize roi,
                                        const float* table, int n, float scale) KIT_NOEXCEPT;

// dst = the interpolating curve through (levels[j], values[j]) at v, for
// levels[k] <= v < levels[k + 1]: with four or more points the cubic through points
// k - 1 .. k + 2 (moved inward at either end), with two or three the line through k and
// k + 1. Samples below levels[0], at or above levels[nLevels - 1], or NaN are copied.
// levels must increase. nLevels < 2: kStsLutLevelsErr, nothing written. src may be dst.
KIT_API IppStatus CubicLookupPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                                      ImageSize roi, const float* values, const float* levels,
                                      int nLevels) KIT_NOEXCEPT;
