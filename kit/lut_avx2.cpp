// The table look-up on eight lanes with a hardware gather; the index is clamped exactly as
// on the four-lane path (max then min, NaN landing on entry 0), so the same entries are read.
#include <immintrin.h>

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

}  // namespace kit
