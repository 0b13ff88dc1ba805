// The minimum / maximum's row-wise steps on eight lanes: the direct path of small windows
// and the column pass of the block scans (built with -mavx2, called only when the CPU has
// it). _mm256_min_ps and _mm256_max_ps return the second operand when either is NaN, as the
// four-lane forms do, and the operands come in the same order, so both paths give the same
// bytes.
#include <immintrin.h>

#include "kit/internal/rect_minmax.h"

namespace kit {
namespace {

template <bool kMax>
inline __m256 Pick8(__m256 a, __m256 b) noexcept {
  return kMax ? _mm256_max_ps(a, b) : _mm256_min_ps(a, b);
}

template <bool kMax, int N>
int PickWindowRow(const float* const* inputs, float* out, int n) noexcept {
  const float* in[N];
  for (int k = 0; k < N; ++k) in[k] = inputs[k];
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    __m256 a0 = _mm256_loadu_ps(in[0] + x);
    __m256 a1 = _mm256_loadu_ps(in[0] + x + 8);
    for (int k = 1; k < N; ++k) {
      a0 = Pick8<kMax>(a0, _mm256_loadu_ps(in[k] + x));
      a1 = Pick8<kMax>(a1, _mm256_loadu_ps(in[k] + x + 8));
    }
    _mm256_storeu_ps(out + x, a0);
    _mm256_storeu_ps(out + x + 8, a1);
  }
  return x;
}

template <bool kMax>
int PickWindowRowN(const float* const* in, int count, float* out, int n) noexcept {
  switch (count) {
    case 1: return PickWindowRow<kMax, 1>(in, out, n);
    case 2: return PickWindowRow<kMax, 2>(in, out, n);
    case 3: return PickWindowRow<kMax, 3>(in, out, n);
    case 4: return PickWindowRow<kMax, 4>(in, out, n);
    default: return PickWindowRow<kMax, 5>(in, out, n);
  }
}


template <bool kMax>
int PickRowsT(const float* a, const float* b, float* out, int n) noexcept {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256 r0 = Pick8<kMax>(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
    const __m256 r1 = Pick8<kMax>(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8));
    _mm256_storeu_ps(out + i, r0);
    _mm256_storeu_ps(out + i + 8, r1);
  }
  return i;
}

template <bool kMax>
int PrefixAndCombineT(const float* prev, const float* row, float* prefix, const float* suffix,
                      float* out, int n) noexcept {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 p = Pick8<kMax>(_mm256_loadu_ps(prev + i), _mm256_loadu_ps(row + i));
    _mm256_storeu_ps(prefix + i, p);
    _mm256_storeu_ps(out + i, Pick8<kMax>(_mm256_loadu_ps(suffix + i), p));
  }
  return i;
}

}  // namespace

int PickWindowRowAvx2(bool isMax, const float* const* in, int count, float* out,
                      int n) noexcept {
  return isMax ? PickWindowRowN<true>(in, count, out, n) : PickWindowRowN<false>(in, count, out, n);
}

int PickRowsAvx2(bool isMax, const float* a, const float* b, float* out, int n) noexcept {
  return isMax ? PickRowsT<true>(a, b, out, n) : PickRowsT<false>(a, b, out, n);
}

int PrefixAndCombineAvx2(bool isMax, const float* prev, const float* row, float* prefix,
                         const float* suffix, float* out, int n) noexcept {
  return isMax ? PrefixAndCombineT<true>(prev, row, prefix, suffix, out, n)
               : PrefixAndCombineT<false>(prev, row, prefix, suffix, out, n);
}

}  // namespace kit
