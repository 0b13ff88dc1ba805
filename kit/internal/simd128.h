// Four-lane (SSE2) and one-lane float types with identical semantics, so a kernel body
// written once as a template serves the vector main loop and the scalar tail, and the
// one-lane form doubles as the test reference. The only file with intrinsics.
//
// NaN rules follow the SSE instructions: Min(a, b) = a < b ? a : b and
// Max(a, b) = a > b ? a : b, so either returns b when a or b is NaN.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace kit {

struct F32x4 {
  __m128 v;
  static constexpr int kLanes = 4;
};
struct F32x1 {
  float v;
  static constexpr int kLanes = 1;
};
// Lane masks: all bits set where a comparison holds.
struct M32x4 {
  __m128 v;
};
struct M32x1 {
  uint32_t v;
};

inline float BitsToFloat(uint32_t u) noexcept {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline uint32_t FloatToBits(float f) noexcept {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// ---- F32x4 ----
inline F32x4 Set(F32x4, float x) noexcept { return {_mm_set1_ps(x)}; }
inline F32x4 LoadU(F32x4, const float* p) noexcept { return {_mm_loadu_ps(p)}; }
inline F32x4 LoadA(F32x4, const float* p) noexcept { return {_mm_load_ps(p)}; }
inline void StoreU(F32x4 a, float* p) noexcept { _mm_storeu_ps(p, a.v); }
inline void StoreA(F32x4 a, float* p) noexcept { _mm_store_ps(p, a.v); }
inline F32x4 operator+(F32x4 a, F32x4 b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
inline F32x4 operator-(F32x4 a, F32x4 b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
inline F32x4 operator*(F32x4 a, F32x4 b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
inline F32x4 operator/(F32x4 a, F32x4 b) noexcept { return {_mm_div_ps(a.v, b.v)}; }
inline F32x4 Min(F32x4 a, F32x4 b) noexcept { return {_mm_min_ps(a.v, b.v)}; }
inline F32x4 Max(F32x4 a, F32x4 b) noexcept { return {_mm_max_ps(a.v, b.v)}; }
inline F32x4 Sqrt(F32x4 a) noexcept { return {_mm_sqrt_ps(a.v)}; }
inline F32x4 Abs(F32x4 a) noexcept {
  return {_mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)))};
}
inline F32x4 Neg(F32x4 a) noexcept {
  return {_mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u))))};
}
inline M32x4 Lt(F32x4 a, F32x4 b) noexcept { return {_mm_cmplt_ps(a.v, b.v)}; }
inline M32x4 Le(F32x4 a, F32x4 b) noexcept { return {_mm_cmple_ps(a.v, b.v)}; }
inline M32x4 Gt(F32x4 a, F32x4 b) noexcept { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline M32x4 Ge(F32x4 a, F32x4 b) noexcept { return {_mm_cmpge_ps(a.v, b.v)}; }
inline M32x4 Eq(F32x4 a, F32x4 b) noexcept { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline M32x4 IsNan(F32x4 a) noexcept { return {_mm_cmpunord_ps(a.v, a.v)}; }
inline M32x4 operator|(M32x4 a, M32x4 b) noexcept { return {_mm_or_ps(a.v, b.v)}; }
inline M32x4 operator&(M32x4 a, M32x4 b) noexcept { return {_mm_and_ps(a.v, b.v)}; }
// m ? yes : no, lane by lane, without branching.
inline F32x4 Select(M32x4 m, F32x4 yes, F32x4 no) noexcept {
  return {_mm_or_ps(_mm_and_ps(m.v, yes.v), _mm_andnot_ps(m.v, no.v))};
}
// Truncation toward zero; out-of-range lanes give INT32_MIN (as cvttps2dq).
inline __m128i TruncToInt(F32x4 a) noexcept { return _mm_cvttps_epi32(a.v); }
inline F32x4 IntToFloat(F32x4, __m128i i) noexcept { return {_mm_cvtepi32_ps(i)}; }
inline __m128i BitsOf(F32x4 a) noexcept { return _mm_castps_si128(a.v); }
inline F32x4 FromBits(F32x4, __m128i i) noexcept { return {_mm_castsi128_ps(i)}; }

// ---- F32x1 ----
inline F32x1 Set(F32x1, float x) noexcept { return {x}; }
inline F32x1 LoadU(F32x1, const float* p) noexcept { return {*p}; }
inline F32x1 LoadA(F32x1, const float* p) noexcept { return {*p}; }
inline void StoreU(F32x1 a, float* p) noexcept { *p = a.v; }
inline void StoreA(F32x1 a, float* p) noexcept { *p = a.v; }
inline F32x1 operator+(F32x1 a, F32x1 b) noexcept { return {a.v + b.v}; }
inline F32x1 operator-(F32x1 a, F32x1 b) noexcept { return {a.v - b.v}; }
inline F32x1 operator*(F32x1 a, F32x1 b) noexcept { return {a.v * b.v}; }
inline F32x1 operator/(F32x1 a, F32x1 b) noexcept { return {a.v / b.v}; }
inline F32x1 Min(F32x1 a, F32x1 b) noexcept { return {a.v < b.v ? a.v : b.v}; }
inline F32x1 Max(F32x1 a, F32x1 b) noexcept { return {a.v > b.v ? a.v : b.v}; }
inline F32x1 Sqrt(F32x1 a) noexcept { return {__builtin_sqrtf(a.v)}; }
inline F32x1 Abs(F32x1 a) noexcept { return {BitsToFloat(FloatToBits(a.v) & 0x7fffffffu)}; }
inline F32x1 Neg(F32x1 a) noexcept { return {BitsToFloat(FloatToBits(a.v) ^ 0x80000000u)}; }
inline M32x1 MaskOf(bool b) noexcept { return {b ? 0xffffffffu : 0u}; }
inline M32x1 Lt(F32x1 a, F32x1 b) noexcept { return MaskOf(a.v < b.v); }
inline M32x1 Le(F32x1 a, F32x1 b) noexcept { return MaskOf(a.v <= b.v); }
inline M32x1 Gt(F32x1 a, F32x1 b) noexcept { return MaskOf(a.v > b.v); }
inline M32x1 Ge(F32x1 a, F32x1 b) noexcept { return MaskOf(a.v >= b.v); }
inline M32x1 Eq(F32x1 a, F32x1 b) noexcept { return MaskOf(a.v == b.v); }
inline M32x1 IsNan(F32x1 a) noexcept { return MaskOf(a.v != a.v); }
inline M32x1 operator|(M32x1 a, M32x1 b) noexcept { return {a.v | b.v}; }
inline M32x1 operator&(M32x1 a, M32x1 b) noexcept { return {a.v & b.v}; }
inline F32x1 Select(M32x1 m, F32x1 yes, F32x1 no) noexcept {
  return {BitsToFloat((m.v & FloatToBits(yes.v)) | (~m.v & FloatToBits(no.v)))};
}

// Transposes four rows of four floats in place.
inline void Transpose4(F32x4& r0, F32x4& r1, F32x4& r2, F32x4& r3) noexcept {
  _MM_TRANSPOSE4_PS(r0.v, r1.v, r2.v, r3.v);
}

// ---- Integer lanes and lane-wise helpers for the polynomial math kernels ----
struct I32x4 {
  __m128i v;
};
struct I32x1 {
  int32_t v;
};
inline I32x4 IntLanes(F32x4) noexcept { return {_mm_setzero_si128()}; }
inline I32x1 IntLanes(F32x1) noexcept { return {0}; }
inline I32x4 SetI(I32x4, int32_t x) noexcept { return {_mm_set1_epi32(x)}; }
inline I32x1 SetI(I32x1, int32_t x) noexcept { return {x}; }
inline I32x4 AsInt(F32x4 a) noexcept { return {_mm_castps_si128(a.v)}; }
inline I32x1 AsInt(F32x1 a) noexcept { return {int32_t(FloatToBits(a.v))}; }
inline F32x4 AsFloat(I32x4 a) noexcept { return {_mm_castsi128_ps(a.v)}; }
inline F32x1 AsFloat(I32x1 a) noexcept { return {BitsToFloat(uint32_t(a.v))}; }
inline F32x4 ToFloat(I32x4 a) noexcept { return {_mm_cvtepi32_ps(a.v)}; }
inline F32x1 ToFloat(I32x1 a) noexcept { return {float(a.v)}; }
// Nearest, ties to even (the default rounding mode), for |a| < 2^31.
inline I32x4 RoundToInt(F32x4 a) noexcept { return {_mm_cvtps_epi32(a.v)}; }
inline I32x1 RoundToInt(F32x1 a) noexcept { return {_mm_cvtss_si32(_mm_set_ss(a.v))}; }
inline I32x4 operator+(I32x4 a, I32x4 b) noexcept { return {_mm_add_epi32(a.v, b.v)}; }
inline I32x1 operator+(I32x1 a, I32x1 b) noexcept { return {int32_t(uint32_t(a.v) + uint32_t(b.v))}; }
inline I32x4 operator-(I32x4 a, I32x4 b) noexcept { return {_mm_sub_epi32(a.v, b.v)}; }
inline I32x1 operator-(I32x1 a, I32x1 b) noexcept { return {int32_t(uint32_t(a.v) - uint32_t(b.v))}; }
inline I32x4 operator&(I32x4 a, I32x4 b) noexcept { return {_mm_and_si128(a.v, b.v)}; }
inline I32x1 operator&(I32x1 a, I32x1 b) noexcept { return {a.v & b.v}; }
inline I32x4 operator|(I32x4 a, I32x4 b) noexcept { return {_mm_or_si128(a.v, b.v)}; }
inline I32x1 operator|(I32x1 a, I32x1 b) noexcept { return {a.v | b.v}; }
template <int kBits>
inline I32x4 ShiftLeft(I32x4 a) noexcept { return {_mm_slli_epi32(a.v, kBits)}; }
template <int kBits>
inline I32x1 ShiftLeft(I32x1 a) noexcept { return {int32_t(uint32_t(a.v) << kBits)}; }
template <int kBits>
inline I32x4 ShiftRightLogical(I32x4 a) noexcept { return {_mm_srli_epi32(a.v, kBits)}; }
template <int kBits>
inline I32x1 ShiftRightLogical(I32x1 a) noexcept { return {int32_t(uint32_t(a.v) >> kBits)}; }
// A mask with no lane set, and whether any lane of a mask is set.
inline M32x4 NoLanes(F32x4) noexcept { return {_mm_setzero_ps()}; }
inline M32x1 NoLanes(F32x1) noexcept { return {0u}; }
inline bool AnyLane(M32x4 m) noexcept { return _mm_movemask_ps(m.v) != 0; }
inline bool AnyLane(M32x1 m) noexcept { return m.v != 0; }

}  // namespace kit
