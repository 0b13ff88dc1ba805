// Lane-generic float functions built on simd128.h, the same code for F32x4 and F32x1.
#pragma once

#include <cfloat>
#include <limits>

#include "kit/internal/simd128.h"

namespace kit {

namespace vector_math_detail {

// c[0] x^(N-1) + ... + c[N-1], by Horner's rule.
template <class D, int N>
inline D Horner(D x, const double (&c)[N]) noexcept {
  D p = Set(D(), c[0]);
  for (int i = 1; i < N; ++i) p = p * x + Set(D(), c[i]);
  return p;
}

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
  static constexpr double kOdd[] = {1.0 / 15, 1.0 / 13, 1.0 / 11, 1.0 / 9,
                                    1.0 / 7,  1.0 / 5,  1.0 / 3,  1.0};
  const D lnM = (s + s) * Horner(s * s, kOdd);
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
  static constexpr double kInverseFactorials[] = {
      1.0 / 3628800, 1.0 / 362880, 1.0 / 40320, 1.0 / 5040, 1.0 / 720, 1.0 / 120,
      1.0 / 24,      1.0 / 6,      1.0 / 2,     1.0,        1.0};
  return Horner(g, kInverseFactorials) * Pow2Int(n);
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

// e^x. +inf gives +inf, -inf gives 0, NaN stays NaN, results beyond the float range
// overflow to +inf and tiny ones go gradually through the subnormals to 0.
template <class V>
inline V ExpLanes(V x) noexcept {
  using I = decltype(AsInt(x));
  const V one = Set(V{}, 1.0f);
  // Past these bounds the result is inf or 0 anyway; clamping keeps 2^k representable.
  V t = Min(Max(x, Set(V{}, -104.0f)), Set(V{}, 89.0f));
  const V k = ToFloat(RoundToInt(t * Set(V{}, 1.44269504088896341f)));
  // ln 2 split in two: k * 0.693359375 is exact for |k| <= 256.
  V r = t - k * Set(V{}, 0.693359375f);
  r = r - k * Set(V{}, -2.12194440e-4f);
  V p = Set(V{}, 1.9875691500e-4f);
  p = p * r + Set(V{}, 1.3981999507e-3f);
  p = p * r + Set(V{}, 8.3334519073e-3f);
  p = p * r + Set(V{}, 4.1665795894e-2f);
  p = p * r + Set(V{}, 1.6666665459e-1f);
  p = p * r + Set(V{}, 5.0000001201e-1f);
  p = p * (r * r) + r + one;
  // 2^k in two halves, so k from -150 to 128 scales without overflow in the factors
  // and a subnormal result is rounded only once.
  const auto ki = RoundToInt(k);
  const auto half = ShiftRightLogical<1>(ki + Set(I{}, 256)) - Set(I{}, 128);
  const V s1 = AsFloat(ShiftLeft<23>(half + Set(I{}, 127)));
  const V s2 = AsFloat(ShiftLeft<23>(ki - half + Set(I{}, 127)));
  const V y = (p * s1) * s2;
  return Select(IsNan(x), x, y);
}

// ln x for positive, normal, finite x: the mantissa and exponent split, then a polynomial
// on [sqrt(1/2) - 1, sqrt(2) - 1].
template <class V>
inline V LogOfNormal(V x, V e) noexcept {
  using I = decltype(AsInt(x));
  const V one = Set(V{}, 1.0f);
  const auto bits = AsInt(x);
  e = e + ToFloat(ShiftRightLogical<23>(bits & Set(I{}, 0x7fffffff)) - Set(I{}, 126));
  // Mantissa in [0.5, 1).
  V m = AsFloat((bits & Set(I{}, 0x007fffff)) | Set(I{}, 0x3f000000));
  // Shift to [sqrt(1/2), sqrt(2)) so the polynomial sees |f| < 0.42.
  const auto low = Lt(m, Set(V{}, 0.707106781186547524f));
  e = Select(low, e - one, e);
  m = Select(low, m + m, m) - one;
  const V z = m * m;
  V p = Set(V{}, 7.0376836292e-2f);
  p = p * m + Set(V{}, -1.1514610310e-1f);
  p = p * m + Set(V{}, 1.1676998740e-1f);
  p = p * m + Set(V{}, -1.2420140846e-1f);
  p = p * m + Set(V{}, 1.4249322787e-1f);
  p = p * m + Set(V{}, -1.6668057665e-1f);
  p = p * m + Set(V{}, 2.0000714765e-1f);
  p = p * m + Set(V{}, -2.4999993993e-1f);
  p = p * m + Set(V{}, 3.3333331174e-1f);
  V y = p * m * z;
  y = y + e * Set(V{}, -2.12194440e-4f);
  y = y - Set(V{}, 0.5f) * z;
  const V r = m + y;
  return r + e * Set(V{}, 0.693359375f);
}

// ln x. +0 and -0 give -inf, negatives and -inf give NaN, +inf gives +inf, NaN stays
// NaN; subnormals are scaled into the normal range first. Lanes that are all positive,
// normal and finite (the usual case) skip the special-value patching, which changes
// nothing for them.
template <class V>
inline V LogLanes(V x) noexcept {
  const V zero = Set(V{}, 0.0f);
  const V inf = Set(V{}, __builtin_inff());
  const auto tiny = Lt(x, Set(V{}, 1.17549435e-38f));
  if (AllLanes(Ge(x, Set(V{}, 1.17549435e-38f)) & Lt(x, inf))) return LogOfNormal(x, zero);
  // x times 2^25 for subnormals (and for values that are special-cased below anyway).
  const V m = Select(tiny, x * Set(V{}, 33554432.0f), x);
  V r = LogOfNormal(m, Select(tiny, Set(V{}, -25.0f), zero));
  const V nan = Set(V{}, __builtin_nanf(""));
  r = Select(Eq(x, inf), inf, r);
  r = Select(Eq(x, zero), Neg(inf), r);
  r = Select(Lt(x, zero), nan, r);
  return Select(IsNan(x), x, r);
}

}  // namespace kit
