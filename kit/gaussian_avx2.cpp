// The Gaussian row kernels compiled for AVX2 with fused multiply-add (this file is built
// with -mavx2 -mfma and only called when the CPU has both).
#include <immintrin.h>

#include "kit/internal/gaussian_rows.h"

namespace kit::gauss {
namespace {

struct F32x8 {
  static constexpr int kLanes = 8;
  __m256 v;
  static F32x8 Set(float x) { return {_mm256_set1_ps(x)}; }
  static F32x8 Load(const float* p) { return {_mm256_loadu_ps(p)}; }
  static void Store(F32x8 a, float* p) { _mm256_storeu_ps(p, a.v); }
  static F32x8 Add(F32x8 a, F32x8 b) { return {_mm256_add_ps(a.v, b.v)}; }
  static F32x8 Mul(F32x8 a, F32x8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
  static F32x8 MulAdd(F32x8 a, F32x8 b, F32x8 c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
};

}  // namespace

RowFns GaussianRowsAvx2() { return MakeRowFns<F32x8>(); }

}  // namespace kit::gauss
