// The Gaussian row kernels compiled for AVX-512 (this file is built with the AVX-512
// options and only called when the CPU has them).
#include <immintrin.h>

#include "kit/internal/gaussian_rows.h"

namespace kit::gauss {
namespace {

struct F32x16 {
  static constexpr int kLanes = 16;
  __m512 v;
  static F32x16 Set(float x) { return {_mm512_set1_ps(x)}; }
  static F32x16 Load(const float* p) { return {_mm512_loadu_ps(p)}; }
  static void Store(F32x16 a, float* p) { _mm512_storeu_ps(p, a.v); }
  static F32x16 Add(F32x16 a, F32x16 b) { return {_mm512_add_ps(a.v, b.v)}; }
  static F32x16 Mul(F32x16 a, F32x16 b) { return {_mm512_mul_ps(a.v, b.v)}; }
  static F32x16 MulAdd(F32x16 a, F32x16 b, F32x16 c) { return {_mm512_fmadd_ps(a.v, b.v, c.v)}; }
};

}  // namespace

RowFns GaussianRowsAvx512() { return MakeRowFns<F32x16>(); }

}  // namespace kit::gauss
