// The exponential and logarithm kernels on eight lanes. The lane type mirrors F32x4
// operation for operation (min/max return the second operand on NaN, conversions round
// to nearest, no FMA), so the results are the bits of the four-lane path.
#include <immintrin.h>

#include "kit/internal/math_rows.h"
#include "kit/internal/vector_math.h"

namespace kit {
namespace {

// F32x8 wraps eight floats so that the templated ExpLanes and LogLanes kernels instantiate on
// eight lanes through the free overloads below. The overloads take the place of the member
// operations the kernels call on F32x4.
struct F32x8 {
  __m256 v;
};
// A lane mask as produced by the comparisons: each lane is either all ones or all zeros.
struct M32x8 {
  __m256 v;
};
struct I32x8 {
  __m256i v;
};

// The first argument only selects the overload; its value is never read.
inline F32x8 Set(F32x8, float x) noexcept { return {_mm256_set1_ps(x)}; }
inline F32x8 operator+(F32x8 a, F32x8 b) noexcept { return {_mm256_add_ps(a.v, b.v)}; }
inline F32x8 operator-(F32x8 a, F32x8 b) noexcept { return {_mm256_sub_ps(a.v, b.v)}; }
inline F32x8 operator*(F32x8 a, F32x8 b) noexcept { return {_mm256_mul_ps(a.v, b.v)}; }
// _mm256_min_ps and _mm256_max_ps return b when either lane is NaN, which matches the four-lane
// Min and Max.
inline F32x8 Min(F32x8 a, F32x8 b) noexcept { return {_mm256_min_ps(a.v, b.v)}; }
inline F32x8 Max(F32x8 a, F32x8 b) noexcept { return {_mm256_max_ps(a.v, b.v)}; }
// Only the sign bit is flipped, so Neg(0) gives -0 and NaN stays NaN.
inline F32x8 Neg(F32x8 a) noexcept {
  return {_mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(0x80000000u))))};
}
// Lt, Ge (ordered) and Eq (_CMP_EQ_OQ) are false in any lane holding NaN. IsNan is true only
// there, since only NaN is unordered with itself.
inline M32x8 Lt(F32x8 a, F32x8 b) noexcept { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OS)}; }
inline M32x8 Ge(F32x8 a, F32x8 b) noexcept { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OS)}; }
inline M32x8 Eq(F32x8 a, F32x8 b) noexcept { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
inline M32x8 IsNan(F32x8 a) noexcept { return {_mm256_cmp_ps(a.v, a.v, _CMP_UNORD_Q)}; }
inline M32x8 operator|(M32x8 a, M32x8 b) noexcept { return {_mm256_or_ps(a.v, b.v)}; }
inline M32x8 operator&(M32x8 a, M32x8 b) noexcept { return {_mm256_and_ps(a.v, b.v)}; }
inline bool AllLanes(M32x8 m) noexcept { return _mm256_movemask_ps(m.v) == 0xff; }
inline bool AnyLane(M32x8 m) noexcept { return _mm256_movemask_ps(m.v) != 0; }
// blendv takes yes wherever the mask lane's top bit is set. The all-ones masks from the
// comparisons always have it set.
inline F32x8 Select(M32x8 m, F32x8 yes, F32x8 no) noexcept {
  return {_mm256_blendv_ps(no.v, yes.v, m.v)};
}

inline I32x8 Set(I32x8, int32_t x) noexcept { return {_mm256_set1_epi32(x)}; }
inline I32x8 AsInt(F32x8 a) noexcept { return {_mm256_castps_si256(a.v)}; }
inline F32x8 AsFloat(I32x8 a) noexcept { return {_mm256_castsi256_ps(a.v)}; }
inline F32x8 ToFloat(I32x8 a) noexcept { return {_mm256_cvtepi32_ps(a.v)}; }
// Rounds under the current rounding mode, which is round-to-nearest-even by default. It does not
// truncate.
inline I32x8 RoundToInt(F32x8 a) noexcept { return {_mm256_cvtps_epi32(a.v)}; }
inline I32x8 operator+(I32x8 a, I32x8 b) noexcept { return {_mm256_add_epi32(a.v, b.v)}; }
inline I32x8 operator-(I32x8 a, I32x8 b) noexcept { return {_mm256_sub_epi32(a.v, b.v)}; }
inline I32x8 operator&(I32x8 a, I32x8 b) noexcept { return {_mm256_and_si256(a.v, b.v)}; }
inline I32x8 operator|(I32x8 a, I32x8 b) noexcept { return {_mm256_or_si256(a.v, b.v)}; }
// The count is a template constant because the shift intrinsics take an immediate operand. The
// right shift fills with zeros.
template <int kBits>
inline I32x8 ShiftLeft(I32x8 a) noexcept {
  return {_mm256_slli_epi32(a.v, kBits)};
}
template <int kBits>
inline I32x8 ShiftRightLogical(I32x8 a) noexcept {
  return {_mm256_srli_epi32(a.v, kBits)};
}

// The polynomial loop is long enough that the hardware keeps too few loads in flight to
// stream from memory; fetching this far ahead keeps it near memory speed.
constexpr int kPrefetchBytes = 1024;

}  // namespace

// Processes whole groups of eight and returns how many samples it wrote. For n = 21 it writes 16
// and returns 16, and the caller's four-lane path finishes the last five.
int ExpRowAvx2(const float* src, float* dst, int n) noexcept {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    // The prefetch reaches 1024 bytes (256 floats) ahead and may point past the end of src.
    // Prefetch hints do not fault, so this is harmless.
    _mm_prefetch(reinterpret_cast<const char*>(src + x) + kPrefetchBytes, _MM_HINT_T0);
    _mm256_storeu_ps(dst + x, ExpLanes(F32x8{_mm256_loadu_ps(src + x)}).v);
  }
  return x;
}

// The masks accumulate across the whole row and are folded into *flags once after the loop, so the
// loop carries no branch. The OR keeps bits that earlier rows already set.
int LogRowAvx2(const float* src, float* dst, int n, uint32_t* flags) noexcept {
  const F32x8 zero = Set(F32x8{}, 0.0f);
  M32x8 isZero{_mm256_setzero_ps()}, negative{_mm256_setzero_ps()};
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(src + x) + kPrefetchBytes, _MM_HINT_T0);
    const F32x8 v{_mm256_loadu_ps(src + x)};
    isZero = isZero | Eq(v, zero);
    negative = negative | Lt(v, zero);
    _mm256_storeu_ps(dst + x, LogLanes(v).v);
  }
  *flags |= (AnyLane(isZero) ? 1u : 0u) | (AnyLane(negative) ? 2u : 0u);
  return x;
}

}  // namespace kit
