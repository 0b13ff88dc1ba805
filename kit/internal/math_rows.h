// Eight-lane rows of the exponential and logarithm (math_avx2.cpp) and of the table
// look-up (lut_avx2.cpp), built for AVX2 and called only when the kit's code path allows it. Each handles the longest prefix of a
// row that is a multiple of eight samples and returns its length; the caller finishes the
// row on the four-lane path, which rounds identically.
#pragma once

#include <cstdint>

namespace kit {

int ExpRowAvx2(const float* src, float* dst, int n) noexcept;
// Sets bit 0 of *flags for a zero sample and bit 1 for a negative one.
int LogRowAvx2(const float* src, float* dst, int n, uint32_t* flags) noexcept;
// dst = table[trunc(min(max(src * scale, 0), top))], NaN taking entry 0.
int LookupRowAvx2(const float* src, float* dst, int n, const float* table, float scale,
                  float top) noexcept;
// The cubic look-up through (levels, values), as CubicLookupPlane32f.
int CubicRowAvx2(const float* src, float* dst, int n, const float* levels, const float* values,
                 int nLevels) noexcept;

}  // namespace kit
