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

// ---- 32-bit integer lanes, for bit-level work on float lanes ----
struct I32x4 {
  __m128i v;
};
struct I32x1 {
  int32_t v;
};

inline I32x4 AsInt(F32x4 a) noexcept { return {_mm_castps_si128(a.v)}; }
inline F32x4 AsFloat(I32x4 a) noexcept { return {_mm_castsi128_ps(a.v)}; }
inline I32x4 Set(I32x4, int32_t x) noexcept { return {_mm_set1_epi32(x)}; }
inline I32x4 operator+(I32x4 a, I32x4 b) noexcept { return {_mm_add_epi32(a.v, b.v)}; }
inline I32x4 operator-(I32x4 a, I32x4 b) noexcept { return {_mm_sub_epi32(a.v, b.v)}; }
inline I32x4 operator&(I32x4 a, I32x4 b) noexcept { return {_mm_and_si128(a.v, b.v)}; }
inline I32x4 operator|(I32x4 a, I32x4 b) noexcept { return {_mm_or_si128(a.v, b.v)}; }
// Low 32 bits of the product (SSE2 has no pmulld: two 32x32->64 products, even and odd lanes).
inline I32x4 MulLo(I32x4 a, I32x4 b) noexcept {
  const __m128i even = _mm_mul_epu32(a.v, b.v);
  const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a.v, 4), _mm_srli_si128(b.v, 4));
  return {_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                             _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)))};
}
template <int kBits>
inline I32x4 ShiftRightLogical(I32x4 a) noexcept {
  return {_mm_srli_epi32(a.v, kBits)};
}
inline F32x4 ToFloat(I32x4 a) noexcept { return {_mm_cvtepi32_ps(a.v)}; }

inline I32x1 AsInt(F32x1 a) noexcept { return {int32_t(FloatToBits(a.v))}; }
inline F32x1 AsFloat(I32x1 a) noexcept { return {BitsToFloat(uint32_t(a.v))}; }
inline I32x1 Set(I32x1, int32_t x) noexcept { return {x}; }
// Wrapping arithmetic, as the vector instructions do.
inline I32x1 operator+(I32x1 a, I32x1 b) noexcept { return {int32_t(uint32_t(a.v) + uint32_t(b.v))}; }
inline I32x1 operator-(I32x1 a, I32x1 b) noexcept { return {int32_t(uint32_t(a.v) - uint32_t(b.v))}; }
inline I32x1 operator&(I32x1 a, I32x1 b) noexcept { return {a.v & b.v}; }
inline I32x1 operator|(I32x1 a, I32x1 b) noexcept { return {a.v | b.v}; }
inline I32x1 MulLo(I32x1 a, I32x1 b) noexcept { return {int32_t(uint32_t(a.v) * uint32_t(b.v))}; }
template <int kBits>
inline I32x1 ShiftRightLogical(I32x1 a) noexcept {
  return {int32_t(uint32_t(a.v) >> kBits)};
}
inline F32x1 ToFloat(I32x1 a) noexcept { return {float(a.v)}; }

// ---- Double lanes, for float functions that need extra precision inside ----
// F32x4 widens to two F64x2 (lanes 0-1 and 2-3); F32x1 to one F64x1.
struct F64x2 {
  __m128d v;
};
struct F64x1 {
  double v;
};

inline F64x2 Set(F64x2, double x) noexcept { return {_mm_set1_pd(x)}; }
inline F64x2 operator+(F64x2 a, F64x2 b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
inline F64x2 operator-(F64x2 a, F64x2 b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
inline F64x2 operator*(F64x2 a, F64x2 b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
inline F64x2 operator/(F64x2 a, F64x2 b) noexcept { return {_mm_div_pd(a.v, b.v)}; }
inline F64x2 Min(F64x2 a, F64x2 b) noexcept { return {_mm_min_pd(a.v, b.v)}; }
inline F64x2 Max(F64x2 a, F64x2 b) noexcept { return {_mm_max_pd(a.v, b.v)}; }
// 2^n for integer-valued lanes n in [-1022, 1023], built from the exponent field.
inline F64x2 Pow2Int(F64x2 n) noexcept {
  const __m128i biased = _mm_add_epi32(_mm_cvtpd_epi32(n.v), _mm_set1_epi32(1023));
  return {_mm_castsi128_pd(_mm_slli_epi64(_mm_unpacklo_epi32(biased, _mm_setzero_si128()), 52))};
}
inline F64x2 WidenLo(F32x4 a) noexcept { return {_mm_cvtps_pd(a.v)}; }
inline F64x2 WidenHi(F32x4 a) noexcept { return {_mm_cvtps_pd(_mm_movehl_ps(a.v, a.v))}; }
// Rounds each double to the nearest float; lo fills lanes 0-1, hi lanes 2-3.
inline F32x4 Narrow(F64x2 lo, F64x2 hi) noexcept {
  return {_mm_movelh_ps(_mm_cvtpd_ps(lo.v), _mm_cvtpd_ps(hi.v))};
}

inline F64x1 Set(F64x1, double x) noexcept { return {x}; }
inline F64x1 operator+(F64x1 a, F64x1 b) noexcept { return {a.v + b.v}; }
inline F64x1 operator-(F64x1 a, F64x1 b) noexcept { return {a.v - b.v}; }
inline F64x1 operator*(F64x1 a, F64x1 b) noexcept { return {a.v * b.v}; }
inline F64x1 operator/(F64x1 a, F64x1 b) noexcept { return {a.v / b.v}; }
inline F64x1 Min(F64x1 a, F64x1 b) noexcept { return {a.v < b.v ? a.v : b.v}; }
inline F64x1 Max(F64x1 a, F64x1 b) noexcept { return {a.v > b.v ? a.v : b.v}; }
inline F64x1 Pow2Int(F64x1 n) noexcept {
  const uint64_t bits = uint64_t(int64_t(n.v) + 1023) << 52;
  double d;
  std::memcpy(&d, &bits, 8);
  return {d};
}
inline F64x1 Widen(F32x1 a) noexcept { return {double(a.v)}; }
inline F32x1 Narrow(F64x1 a) noexcept { return {float(a.v)}; }

// Transposes four rows of four floats in place.
inline void Transpose4(F32x4& r0, F32x4& r1, F32x4& r2, F32x4& r3) noexcept {
  _MM_TRANSPOSE4_PS(r0.v, r1.v, r2.v, r3.v);
}

// ---- Lane helpers of the exponential and logarithm kernels ----
// Nearest, ties to even (the default rounding mode), for |a| < 2^31.
inline I32x4 RoundToInt(F32x4 a) noexcept { return {_mm_cvtps_epi32(a.v)}; }
inline I32x1 RoundToInt(F32x1 a) noexcept { return {_mm_cvtss_si32(_mm_set_ss(a.v))}; }
template <int kBits>
inline I32x4 ShiftLeft(I32x4 a) noexcept { return {_mm_slli_epi32(a.v, kBits)}; }
template <int kBits>
inline I32x1 ShiftLeft(I32x1 a) noexcept { return {int32_t(uint32_t(a.v) << kBits)}; }
// A mask with no lane set, and whether any lane of a mask is set.
inline M32x4 NoLanes(F32x4) noexcept { return {_mm_setzero_ps()}; }
inline M32x1 NoLanes(F32x1) noexcept { return {0u}; }
inline bool AnyLane(M32x4 m) noexcept { return _mm_movemask_ps(m.v) != 0; }
inline bool AnyLane(M32x1 m) noexcept { return m.v != 0; }
// A hint to start loading the cache line at p; never faults, whatever p is.
inline void Prefetch(const void* p) noexcept {
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
}
inline bool AllLanes(M32x4 m) noexcept { return _mm_movemask_ps(m.v) == 0xf; }
inline bool AllLanes(M32x1 m) noexcept { return m.v != 0; }
// table[trunc(a)] lane by lane; a must already lie inside the table (SSE2 has no gather).
inline F32x4 LookupTrunc(const float* table, F32x4 a) noexcept {
  alignas(16) int32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_cvttps_epi32(a.v));
  return {_mm_setr_ps(table[i[0]], table[i[1]], table[i[2]], table[i[3]])};
}
inline F32x1 LookupTrunc(const float* table, F32x1 a) noexcept { return {table[int32_t(a.v)]}; }

// ---- Colour helpers: packed three-channel pixels and double-precision steps ----

// Four packed pixels (12 floats: c0 c1 c2 c0 ...) into one vector per channel.
inline void LoadPacked3(const float* p, F32x4& c0, F32x4& c1, F32x4& c2) noexcept {
  const __m128 v0 = _mm_loadu_ps(p), v1 = _mm_loadu_ps(p + 4), v2 = _mm_loadu_ps(p + 8);
  const __m128 x = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(0, 1, 0, 2));
  const __m128 y = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 0, 1));
  const __m128 w = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(0, 2, 0, 3));
  const __m128 u = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 1, 0, 2));
  c0.v = _mm_shuffle_ps(v0, x, _MM_SHUFFLE(2, 0, 3, 0));
  c1.v = _mm_shuffle_ps(y, w, _MM_SHUFFLE(2, 0, 2, 0));
  c2.v = _mm_shuffle_ps(u, v2, _MM_SHUFFLE(3, 0, 2, 0));
}
inline void LoadPacked3(const float* p, F32x1& c0, F32x1& c1, F32x1& c2) noexcept {
  c0.v = p[0];
  c1.v = p[1];
  c2.v = p[2];
}
// The inverse of LoadPacked3.
inline void StorePacked3(F32x4 c0, F32x4 c1, F32x4 c2, float* p) noexcept {
  const __m128 a0 = _mm_shuffle_ps(c0.v, c1.v, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128 b0 = _mm_shuffle_ps(c2.v, c0.v, _MM_SHUFFLE(1, 1, 0, 0));
  const __m128 a1 = _mm_shuffle_ps(c1.v, c2.v, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 b1 = _mm_shuffle_ps(c0.v, c1.v, _MM_SHUFFLE(2, 2, 2, 2));
  const __m128 a2 = _mm_shuffle_ps(c2.v, c0.v, _MM_SHUFFLE(3, 3, 2, 2));
  const __m128 b2 = _mm_shuffle_ps(c1.v, c2.v, _MM_SHUFFLE(3, 3, 3, 3));
  _mm_storeu_ps(p, _mm_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0)));
  _mm_storeu_ps(p + 4, _mm_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0)));
  _mm_storeu_ps(p + 8, _mm_shuffle_ps(a2, b2, _MM_SHUFFLE(2, 0, 2, 0)));
}
inline void StorePacked3(F32x1 c0, F32x1 c1, F32x1 c2, float* p) noexcept {
  p[0] = c0.v;
  p[1] = c1.v;
  p[2] = c2.v;
}

// float(double(a) * m): the product in double precision, rounded once to single.
inline F32x4 MultiplyInDouble(F32x4 a, double m) noexcept {
  const F64x2 md = Set(F64x2{}, m);
  return Narrow(WidenLo(a) * md, WidenHi(a) * md);
}
inline F32x1 MultiplyInDouble(F32x1 a, double m) noexcept {
  return Narrow(Widen(a) * Set(F64x1{}, m));
}

// Rough t^(-1/3) of a positive normal float (a few per cent): the bit pattern divided by
// three, through float arithmetic so that both lane types round alike.
inline F32x4 InverseCubeRootEstimate(F32x4 t) noexcept {
  const __m128 third = _mm_set1_ps(1.0f / 3.0f);
  const __m128i bits = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_castps_si128(t.v)), third));
  return {_mm_castsi128_ps(_mm_sub_epi32(_mm_set1_epi32(0x54a21d2a), bits))};
}
inline F32x1 InverseCubeRootEstimate(F32x1 t) noexcept {
  const int32_t scaled = int32_t(float(int32_t(FloatToBits(t.v))) * (1.0f / 3.0f));
  return {BitsToFloat(uint32_t(0x54a21d2a - scaled))};
}

}  // namespace kit
