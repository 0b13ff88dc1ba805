// Lane-generic float functions built on simd128.h, the same code for F32x4 and F32x1.
#pragma once

#include <cfloat>
#include <limits>

#include "kit/internal/simd128.h"

namespace kit {

namespace vector_math_detail {

// Runs fn on the double-precision form of three float vectors and rounds the result back.
template <class Fn>
inline F32x4 InDouble(F32x4 a, F32x4 b, F32x4 c, Fn fn) noexcept {
  return Narrow(fn(WidenLo(a), WidenLo(b), WidenLo(c)), fn(WidenHi(a), WidenHi(b), WidenHi(c)));
}
template <class Fn>
inline F32x1 InDouble(F32x1 a, F32x1 b, F32x1 c, Fn fn) noexcept {
  return Narrow(fn(Widen(a), Widen(b), Widen(c)));
}

// e + log2(m) for a mantissa m in [sqrt(1/2), sqrt(2)]: ln m = 2 atanh(s), s = (m-1)/(m+1),
// |s| <= 0.172, so eight terms of the odd series leave a relative error near 1e-13.
template <class D>
inline D Log2(D m, D e) noexcept {
  const D one = Set(D(), 1.0);
  const D s = (m - one) / (m + one);
  const D s2 = s * s;
  D p = Set(D(), 1.0 / 15.0);
  p = p * s2 + Set(D(), 1.0 / 13.0);
  p = p * s2 + Set(D(), 1.0 / 11.0);
  p = p * s2 + Set(D(), 1.0 / 9.0);
  p = p * s2 + Set(D(), 1.0 / 7.0);
  p = p * s2 + Set(D(), 1.0 / 5.0);
  p = p * s2 + Set(D(), 1.0 / 3.0);
  p = p * s2 + one;
  const D lnM = (s + s) * p;
  return e + lnM * Set(D(), 1.4426950408889634);  // 1 / ln 2
}

// 2^z. z is first limited to [-1000, 1000], where a float result is already 0 or infinite
// (a NaN z becomes 1000; callers patch NaN lanes). z = n + f with |f| <= 1/2, and 2^f is
// the Taylor series of e^(f ln 2) to degree 10 (truncation below 1e-13).
template <class D>
inline D Exp2(D z) noexcept {
  z = Max(Min(z, Set(D(), 1000.0)), Set(D(), -1000.0));
  const D magic = Set(D(), 6755399441055744.0);  // 1.5 * 2^52: adding it rounds to an integer
  const D n = (z + magic) - magic;
  const D g = (z - n) * Set(D(), 0.6931471805599453);  // ln 2
  D p = Set(D(), 1.0 / 3628800.0);
  p = p * g + Set(D(), 1.0 / 362880.0);
  p = p * g + Set(D(), 1.0 / 40320.0);
  p = p * g + Set(D(), 1.0 / 5040.0);
  p = p * g + Set(D(), 1.0 / 720.0);
  p = p * g + Set(D(), 1.0 / 120.0);
  p = p * g + Set(D(), 1.0 / 24.0);
  p = p * g + Set(D(), 1.0 / 6.0);
  p = p * g + Set(D(), 0.5);
  p = p * g + Set(D(), 1.0);
  p = p * g + Set(D(), 1.0);
  return p * Pow2Int(n);
}

}  // namespace vector_math_detail

// x^y, lane by lane, within one unit in the last place of the exact power for every
// finite positive x, including subnormals (log2 and exp2 run in double precision, and the
// only rounding that matters is the final one to float). Special values follow C's powf
// for x >= 0: x = 0 gives 0 (y > 0) or +inf (y < 0), x = +inf the reverse, y = 0 or x = 1
// gives 1 (even with a NaN operand); otherwise a NaN operand gives NaN. x < 0 gives NaN
// (integer exponents of negative bases are not special-cased).
template <class V>
inline V Pow(V x, V y) noexcept {
  using I = decltype(AsInt(x));
  const V zero = Set(V(), 0.0f);
  const V one = Set(V(), 1.0f);
  const V inf = Set(V(), std::numeric_limits<float>::infinity());

  // x = mantissa * 2^e with the mantissa in [sqrt(1/2), sqrt(2)]; subnormals scaled first.
  const auto tiny = Lt(x, Set(V(), FLT_MIN));
  const V xs = Select(tiny, x * Set(V(), 8388608.0f), x);  // 2^23
  const I bits = AsInt(xs);
  V e = ToFloat(ShiftRightLogical<23>(bits) - Set(I(), 127));
  V m = AsFloat((bits & Set(I(), 0x007fffff)) | Set(I(), 0x3f800000));
  const auto big = Gt(m, Set(V(), 1.41421356f));
  m = Select(big, m * Set(V(), 0.5f), m);
  e = (e + Select(big, one, zero)) - Select(tiny, Set(V(), 23.0f), zero);

  V r = vector_math_detail::InDouble(m, e, y, [](auto md, auto ed, auto yd) {
    return vector_math_detail::Exp2(yd * vector_math_detail::Log2(md, ed));
  });

  const auto yPositive = Gt(y, zero);
  r = Select(Eq(x, zero), Select(yPositive, zero, inf), r);
  r = Select(Eq(x, inf), Select(yPositive, inf, zero), r);
  r = Select(Lt(x, zero) | IsNan(x) | IsNan(y), Set(V(), std::numeric_limits<float>::quiet_NaN()), r);
  return Select(Eq(y, zero) | Eq(x, one), one, r);
}

}  // namespace kit
