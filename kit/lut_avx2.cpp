// The table look-up on eight lanes with a hardware gather; the index is clamped exactly as
// on the four-lane path (max then min, NaN landing on entry 0), so the same entries are read.
#include <immintrin.h>

#include "kit/internal/cubic_curve.h"
#include "kit/internal/math_rows.h"

namespace kit {

int LookupRowAvx2(const float* src, float* dst, int n, const float* table, float scale,
                  float top) noexcept {
  const __m256 s = _mm256_set1_ps(scale), zero = _mm256_setzero_ps(), hi = _mm256_set1_ps(top);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(src + x + 256), _MM_HINT_T0);
    // max(t, 0) returns 0 for a NaN t, as _mm_max_ps does on the four-lane path.
    const __m256 t = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(src + x), s), zero), hi);
    _mm256_storeu_ps(dst + x, _mm256_i32gather_ps(table, _mm256_cvttps_epi32(t), 4));
  }
  return x;
}

int CubicRowAvx2(const float* src, float* dst, int n, const float* levels, const float* values,
                 int nLevels) noexcept {
  IntervalCurve c;
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    _mm_prefetch(reinterpret_cast<const char*>(src + x + 256), _MM_HINT_T0);
    const __m128 v = _mm_loadu_ps(src + x);
    const __m128 inside =
        _mm_and_ps(_mm_cmpge_ps(v, _mm_set1_ps(c.lo)), _mm_cmplt_ps(v, _mm_set1_ps(c.hi)));
    if (_mm_movemask_ps(inside) != 0xf) {
      // Some sample leaves the current interval: one at a time, which may move it.
      for (int i = 0; i < 4; ++i) dst[x + i] = CubicSample(src[x + i], c, levels, values, nLevels);
      continue;
    }
    // All four on the current curve: IntervalCurve::At on four doubles, in its order.
    const __m256d vd = _mm256_cvtps_pd(v);
    const __m256d d0 = _mm256_sub_pd(vd, _mm256_set1_pd(c.x[0]));
    const __m256d d1 = _mm256_sub_pd(vd, _mm256_set1_pd(c.x[1]));
    __m256d r;
    if (c.count == 2) {
      r = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(c.weight[0]), d1),
                        _mm256_mul_pd(_mm256_set1_pd(c.weight[1]), d0));
    } else {
      const __m256d d2 = _mm256_sub_pd(vd, _mm256_set1_pd(c.x[2]));
      const __m256d d3 = _mm256_sub_pd(vd, _mm256_set1_pd(c.x[3]));
      const __m256d t0 = _mm256_mul_pd(_mm256_set1_pd(c.weight[0]), _mm256_mul_pd(_mm256_mul_pd(d1, d2), d3));
      const __m256d t1 = _mm256_mul_pd(_mm256_set1_pd(c.weight[1]), _mm256_mul_pd(_mm256_mul_pd(d0, d2), d3));
      const __m256d t2 = _mm256_mul_pd(_mm256_set1_pd(c.weight[2]), _mm256_mul_pd(_mm256_mul_pd(d0, d1), d3));
      const __m256d t3 = _mm256_mul_pd(_mm256_set1_pd(c.weight[3]), _mm256_mul_pd(_mm256_mul_pd(d0, d1), d2));
      r = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(t0, t1), t2), t3);
    }
    _mm_storeu_ps(dst + x, _mm256_cvtpd_ps(r));
  }
  return x;
}

}  // namespace kit
