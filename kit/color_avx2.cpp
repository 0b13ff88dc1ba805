// The L*a*b* kernels on eight lanes (this file is built for AVX2 and only called when the
// CPU has it). The lane type mirrors F32x4 operation for operation, so the results are the
// same bits as on the four-lane path.
#include <immintrin.h>

#include <cstdint>

#include "kit/internal/lab_kernels.h"

namespace kit::lab {
namespace {

struct F32x8 {
  __m256 v;
};
struct M32x8 {
  __m256 v;
};

inline F32x8 Set(F32x8, float x) noexcept { return {_mm256_set1_ps(x)}; }
inline F32x8 operator+(F32x8 a, F32x8 b) noexcept { return {_mm256_add_ps(a.v, b.v)}; }
inline F32x8 operator-(F32x8 a, F32x8 b) noexcept { return {_mm256_sub_ps(a.v, b.v)}; }
inline F32x8 operator*(F32x8 a, F32x8 b) noexcept { return {_mm256_mul_ps(a.v, b.v)}; }
inline F32x8 operator/(F32x8 a, F32x8 b) noexcept { return {_mm256_div_ps(a.v, b.v)}; }
inline M32x8 Gt(F32x8 a, F32x8 b) noexcept { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
inline M32x8 Eq(F32x8 a, F32x8 b) noexcept { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
inline F32x8 Select(M32x8 m, F32x8 yes, F32x8 no) noexcept {
  return {_mm256_blendv_ps(no.v, yes.v, m.v)};
}

inline F32x8 InverseCubeRootEstimate(F32x8 t) noexcept {
  const __m256i bits = _mm256_cvttps_epi32(
      _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_castps_si256(t.v)), _mm256_set1_ps(1.0f / 3.0f)));
  return {_mm256_castsi256_ps(_mm256_sub_epi32(_mm256_set1_epi32(0x54a21d2a), bits))};
}

inline F32x8 MultiplyInDouble(F32x8 a, double m) noexcept {
  const __m256d md = _mm256_set1_pd(m);
  const __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a.v)), md);
  const __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a.v, 1)), md);
  return {_mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo))};
}

// Four packed pixels (12 floats) into one vector per channel, the shuffles of the four-lane
// path. Written out here rather than taken from simd128.h: an inline function used both here
// and in files built for SSE2 could be emitted once, with AVX encoding, for both.
inline void Deinterleave4(const float* p, __m128& c0, __m128& c1, __m128& c2) noexcept {
  const __m128 v0 = _mm_loadu_ps(p), v1 = _mm_loadu_ps(p + 4), v2 = _mm_loadu_ps(p + 8);
  const __m128 x = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(0, 1, 0, 2));
  const __m128 y = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 0, 1));
  const __m128 w = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(0, 2, 0, 3));
  const __m128 u = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 1, 0, 2));
  c0 = _mm_shuffle_ps(v0, x, _MM_SHUFFLE(2, 0, 3, 0));
  c1 = _mm_shuffle_ps(y, w, _MM_SHUFFLE(2, 0, 2, 0));
  c2 = _mm_shuffle_ps(u, v2, _MM_SHUFFLE(3, 0, 2, 0));
}

inline void Interleave4(__m128 c0, __m128 c1, __m128 c2, float* p) noexcept {
  const __m128 a0 = _mm_shuffle_ps(c0, c1, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128 b0 = _mm_shuffle_ps(c2, c0, _MM_SHUFFLE(1, 1, 0, 0));
  const __m128 a1 = _mm_shuffle_ps(c1, c2, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 b1 = _mm_shuffle_ps(c0, c1, _MM_SHUFFLE(2, 2, 2, 2));
  const __m128 a2 = _mm_shuffle_ps(c2, c0, _MM_SHUFFLE(3, 3, 2, 2));
  const __m128 b2 = _mm_shuffle_ps(c1, c2, _MM_SHUFFLE(3, 3, 3, 3));
  _mm_storeu_ps(p, _mm_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0)));
  _mm_storeu_ps(p + 4, _mm_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0)));
  _mm_storeu_ps(p + 8, _mm_shuffle_ps(a2, b2, _MM_SHUFFLE(2, 0, 2, 0)));
}

// Eight packed pixels: the first four in the low half of each vector.
inline void LoadPacked3(const float* p, F32x8& c0, F32x8& c1, F32x8& c2) noexcept {
  __m128 lo[3], hi[3];
  Deinterleave4(p, lo[0], lo[1], lo[2]);
  Deinterleave4(p + 12, hi[0], hi[1], hi[2]);
  c0.v = _mm256_set_m128(hi[0], lo[0]);
  c1.v = _mm256_set_m128(hi[1], lo[1]);
  c2.v = _mm256_set_m128(hi[2], lo[2]);
}

inline void StorePacked3(F32x8 c0, F32x8 c1, F32x8 c2, float* p) noexcept {
  Interleave4(_mm256_castps256_ps128(c0.v), _mm256_castps256_ps128(c1.v),
              _mm256_castps256_ps128(c2.v), p);
  Interleave4(_mm256_extractf128_ps(c0.v, 1), _mm256_extractf128_ps(c1.v, 1),
              _mm256_extractf128_ps(c2.v, 1), p + 12);
}

template <void (*Kernel)(const float*, float*)>
int Groups(const float* src, float* dst, int width) noexcept {
  int x = 0;
  for (; x + 8 <= width; x += 8) Kernel(src + 3 * x, dst + 3 * x);
  return x;
}

}  // namespace

int RgbToLabGroupsAvx2(const float* src, float* dst, int width) noexcept {
  return Groups<RgbToLabPixels<F32x8>>(src, dst, width);
}

int LabToRgbGroupsAvx2(const float* src, float* dst, int width) noexcept {
  return Groups<LabToRgbPixels<F32x8>>(src, dst, width);
}

}  // namespace kit::lab
