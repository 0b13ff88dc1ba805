// Single-precision exponential and natural logarithm over F32x4 / F32x1, written once
// as templates so the vector loop and its scalar tail round identically. Range
// reduction plus a minimax polynomial, about 1 ulp; no FMA, no fast-math.
#pragma once

#include "kit/internal/simd128.h"

namespace kit {

// e^x. +inf gives +inf, -inf gives 0, NaN stays NaN, results beyond the float range
// overflow to +inf and tiny ones go gradually through the subnormals to 0.
template <class V>
inline V ExpLanes(V x) noexcept {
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
  const auto half = ShiftRightLogical<1>(ki + SetI(ki, 256)) - SetI(ki, 128);
  const V s1 = AsFloat(ShiftLeft<23>(half + SetI(ki, 127)));
  const V s2 = AsFloat(ShiftLeft<23>(ki - half + SetI(ki, 127)));
  const V y = (p * s1) * s2;
  return Select(IsNan(x), x, y);
}

// ln x. +0 and -0 give -inf, negatives and -inf give NaN, +inf gives +inf, NaN stays
// NaN; subnormals are scaled into the normal range first.
template <class V>
inline V LogLanes(V x) noexcept {
  const V zero = Set(V{}, 0.0f);
  const V one = Set(V{}, 1.0f);
  const auto tiny = Lt(x, Set(V{}, 1.17549435e-38f));
  // x times 2^25 for subnormals (and for values that are special-cased below anyway).
  V m = Select(tiny, x * Set(V{}, 33554432.0f), x);
  V e = Select(tiny, Set(V{}, -25.0f), zero);
  const auto bits = AsInt(m);
  e = e + ToFloat(ShiftRightLogical<23>(bits & SetI(bits, 0x7fffffff)) - SetI(bits, 126));
  // Mantissa in [0.5, 1).
  m = AsFloat((bits & SetI(bits, 0x007fffff)) | SetI(bits, 0x3f000000));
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
  V r = m + y;
  r = r + e * Set(V{}, 0.693359375f);
  const V inf = Set(V{}, __builtin_inff());
  const V nan = Set(V{}, __builtin_nanf(""));
  r = Select(Eq(x, inf), inf, r);
  r = Select(Eq(x, zero), Neg(inf), r);
  r = Select(Lt(x, zero), nan, r);
  return Select(IsNan(x), x, r);
}

}  // namespace kit
