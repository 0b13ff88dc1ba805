/*
 * Checks kit's pointwise kernels for single-plane float images against scalar C++ references. They
 * cover constant and two-plane arithmetic, square root, absolute value, logarithm, thresholds and
 * clamps, run on widths chosen around multiples of 4, 16 and 64. GuardedPlane supplies the planes,
 * with filling, sample access, and the GuardIntact and RegionUntouched checks for stray or
 * unwanted writes. Other tests pin down the operand order of the two-plane and in-place forms and
 * which error is checked first. They also check that errors write nothing while warnings still
 * write, and what division by zero produces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "kit/kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GuardedPlane;
using testing_support::SameBits;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");
// Widths below, at and one past 4, 8, 16 and 64, so both whole blocks and leftover tails of a row
// are run.
const int kWidths[] = {1, 3, 4, 5, 7, 8, 15, 16, 17, 63, 64, 65};

// Samples that mix ordinary values with the special ones, different in every lane.
float SampleA(int x, int y) {
  // Nine special samples: signed zeros, infinities, NaN, a value near the float maximum and a
  // subnormal.
  static const float special[] = {0.0f, -0.0f, 1.0f, -2.5f, kInf, -kInf, kNaN, 3e38f, 1e-40f};
  // Adding 7·y shifts each row, so one column sees different samples in different rows.
  const int i = x + 7 * y;
  // Every fifth index takes the next special value in turn; the rest run from -3.1 up to 0.37 · 22
  // - 3.1 = 5.04.
  return i % 5 == 4 ? special[(i / 5) % 9] : 0.37f * float(i % 23) - 3.1f;
}
float SampleB(int x, int y) {
  const int i = 3 * x + 11 * y;
  // One index in seven gives 0.0, so the two-plane division meets zero divisors; the rest lie in
  // -1..0.98.
  return i % 7 == 3 ? 0.0f : 0.11f * float(i % 19) - 1.0f;
}

// Every pointwise operation with its scalar reference. `run` gets (a, b, dst) where b is
// the second source of two-plane operations and ignored otherwise.
struct PointwiseCase {
  const char* name;
  // Runs the kernel over a.size(), reading b only for two-plane operations.
  std::function<IppStatus(GuardedPlane&, GuardedPlane&, GuardedPlane&)> run;
  std::function<float(float, float)> reference;
};

std::vector<PointwiseCase> PointwiseCases() {
  const float c = 0.7f;
  // DivideByConstant32f is expected to multiply by this reciprocal, so its reference is v · r
  // rather than v / c; the two can differ in the last bit.
  const float r = 1.0f / c;
  // In the references, v comes from a and w from b. Sub gives b - a, and DividePlanes32f takes b
  // as divisor and a as dividend, giving a / b.
  return {
      {"AddC", [c](auto& a, auto&, auto& d) { return ippiAddC_32f_C1R(a.data(), a.step(), c, d.data(), d.step(), a.size()); },
       [c](float v, float) { return v + c; }},
      {"SubC", [c](auto& a, auto&, auto& d) { return ippiSubC_32f_C1R(a.data(), a.step(), c, d.data(), d.step(), a.size()); },
       [c](float v, float) { return v - c; }},
      {"MulC", [c](auto& a, auto&, auto& d) { return ippiMulC_32f_C1R(a.data(), a.step(), c, d.data(), d.step(), a.size()); },
       [c](float v, float) { return v * c; }},
      {"DivC multiplies by the reciprocal",
       [c](auto& a, auto&, auto& d) { return DivideByConstant32f(a.data(), a.step(), c, d.data(), d.step(), a.size()); },
       [r](float v, float) { return v * r; }},
      {"Add", [](auto& a, auto& b, auto& d) { return ippiAdd_32f_C1R(a.data(), a.step(), b.data(), b.step(), d.data(), d.step(), a.size()); },
       [](float v, float w) { return w + v; }},
      {"Sub is second minus first",
       [](auto& a, auto& b, auto& d) { return ippiSub_32f_C1R(a.data(), a.step(), b.data(), b.step(), d.data(), d.step(), a.size()); },
       [](float v, float w) { return w - v; }},
      {"Mul", [](auto& a, auto& b, auto& d) { return ippiMul_32f_C1R(a.data(), a.step(), b.data(), b.step(), d.data(), d.step(), a.size()); },
       [](float v, float w) { return w * v; }},
      {"Divide is dividend over divisor",
       [](auto& a, auto& b, auto& d) { return DividePlanes32f(b.data(), b.step(), a.data(), a.step(), d.data(), d.step(), a.size()); },
       [](float v, float w) { return v / w; }},
      {"Sqrt", [](auto& a, auto&, auto& d) { return SquareRootPlane32f(a.data(), a.step(), d.data(), d.step(), a.size()); },
       [](float v, float) { return std::sqrt(v); }},
      {"Abs", [](auto& a, auto&, auto& d) { return AbsolutePlane32f(a.data(), a.step(), d.data(), d.step(), a.size()); },
       [](float v, float) { return std::fabs(v); }},
      {"Threshold", [](auto& a, auto&, auto& d) { return ThresholdBothPlane32f(a.data(), a.step(), d.data(), d.step(), a.size(), -1.0f, -7.0f, 2.0f, 9.0f); },
       [](float v, float) { return v > 2.0f ? 9.0f : (v < -1.0f ? -7.0f : v); }},
      {"ClampAbove", [](auto& a, auto&, auto& d) { return ClampAbovePlane32f(a.data(), a.step(), d.data(), d.step(), a.size(), 0.5f); },
       [](float v, float) { return v > 0.5f ? 0.5f : v; }},
      {"ClampBelow", [](auto& a, auto&, auto& d) { return ClampBelowPlane32f(a.data(), a.step(), d.data(), d.step(), a.size(), 0.5f); },
       [](float v, float) { return v < 0.5f ? 0.5f : v; }},
  };
}

TEST(PointwiseKit, MatchesScalarReferenceBitForBitOnEveryWidth) {
  for (const PointwiseCase& c : PointwiseCases()) {
    SCOPED_TRACE(c.name);
    for (int w : kWidths) {
      SCOPED_TRACE(w);
      GuardedPlane a(w, 3), b(w, 3), d(w, 3);
      a.Fill(SampleA);
      b.Fill(SampleB);
      const IppStatus st = c.run(a, b, d);
      // A non-negative status passes, since the special samples can raise warnings, such as a
      // negative square-root argument or a zero divisor.
      EXPECT_GE(st, 0);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) {
          const float want = c.reference(a.at(x, y), b.at(x, y));
          // Compared by bits, so NaN, signed zeros and infinities must match the reference
          // exactly.
          ASSERT_TRUE(SameBits(d.at(x, y), want))
              << "x=" << x << " y=" << y << " in " << a.at(x, y) << ", " << b.at(x, y)
              << " got " << d.at(x, y) << " want " << want;
        }
      // Widths that are not multiples of a block must not write past the row.
      EXPECT_TRUE(d.GuardIntact());
    }
  }
}

TEST(PointwiseKit, InPlaceFormsEqualTheDestinationForms) {
  // Each pair: (in-place call, reference through the destination form).
  using Fn = std::function<void(GuardedPlane&, GuardedPlane&)>;
  struct Case {
    const char* name;
    Fn inPlace;
    Fn viaDst;  // writes a's result into the second plane
  } cases[] = {
      {"AddConstant", [](auto& a, auto&) { AddConstantInPlace32f(0.3f, a.data(), a.step(), a.size()); },
       [](auto& a, auto& d) { ippiAddC_32f_C1R(a.data(), a.step(), 0.3f, d.data(), d.step(), a.size()); }},
      {"SubtractConstant", [](auto& a, auto&) { SubtractConstantInPlace32f(0.3f, a.data(), a.step(), a.size()); },
       [](auto& a, auto& d) { ippiSubC_32f_C1R(a.data(), a.step(), 0.3f, d.data(), d.step(), a.size()); }},
      {"MultiplyConstant", [](auto& a, auto&) { MultiplyConstantInPlace32f(0.3f, a.data(), a.step(), a.size()); },
       [](auto& a, auto& d) { ippiMulC_32f_C1R(a.data(), a.step(), 0.3f, d.data(), d.step(), a.size()); }},
      {"DivideConstant", [](auto& a, auto&) { DivideConstantInPlace32f(0.3f, a.data(), a.step(), a.size()); },
       [](auto& a, auto& d) { DivideByConstant32f(a.data(), a.step(), 0.3f, d.data(), d.step(), a.size()); }},
      {"Log", [](auto& a, auto&) { NaturalLogInPlace32f(a.data(), a.step(), a.size()); },
       [](auto& a, auto& d) { NaturalLogPlane32f(a.data(), a.step(), d.data(), d.step(), a.size()); }},
      {"Abs", [](auto& a, auto&) { AbsoluteInPlace32f(a.data(), a.step(), a.size()); },
       [](auto& a, auto& d) { AbsolutePlane32f(a.data(), a.step(), d.data(), d.step(), a.size()); }},
      {"Threshold", [](auto& a, auto&) { ThresholdBothInPlace32f(a.data(), a.step(), a.size(), 0, 1, 1, 2); },
       [](auto& a, auto& d) { ThresholdBothPlane32f(a.data(), a.step(), d.data(), d.step(), a.size(), 0, 1, 1, 2); }},
      {"Sqrt with src == dst", [](auto& a, auto&) { SquareRootPlane32f(a.data(), a.step(), a.data(), a.step(), a.size()); },
       [](auto& a, auto& d) { SquareRootPlane32f(a.data(), a.step(), d.data(), d.step(), a.size()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 17 wide, one past 16, so the in-place forms also run a tail.
    GuardedPlane a(17, 2), ref(17, 2), unused(17, 2);
    a.Fill(SampleA);
    // The destination form must run first, while a still holds its input; the in-place call then
    // overwrites a.
    c.viaDst(a, ref);
    c.inPlace(a, unused);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 17; ++x) EXPECT_TRUE(SameBits(a.at(x, y), ref.at(x, y))) << x;
    EXPECT_TRUE(a.GuardIntact());
  }
}

// The in-place forms compute destination op source: Sub gives 10 - 1 = 9, not 1 - 10.
TEST(PointwiseKit, TwoPlaneInPlaceFormsUseTheDestinationAsMinuendAndFactor) {
  GuardedPlane src(5, 1), dst(5, 1);
  const float s[] = {1, 2, 3, 4, 5}, d[] = {10, 20, 30, 40, 50};
  struct Case {
    const char* name;
    IppStatus (*op)(const float*, int, float*, int, ImageSize);
    float (*ref)(float, float);
  } cases[] = {
      {"Add", ippiAdd_32f_C1IR, [](float x, float y) { return y + x; }},
      {"Sub", ippiSub_32f_C1IR, [](float x, float y) { return y - x; }},
      {"Mul", ippiMul_32f_C1IR, [](float x, float y) { return y * x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    src.Fill([&](int x, int) { return s[x]; });
    dst.Fill([&](int x, int) { return d[x]; });
    ASSERT_EQ(c.op(src.data(), src.step(), dst.data(), dst.step(), dst.size()), kStsNoErr);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.at(x, 0), c.ref(s[x], d[x]));
  }
  // The in-place division passes the destination as the dividend.
  dst.Fill([&](int x, int) { return d[x]; });
  // The source is the divisor, and the destination is both dividend and output: 10 / 1 = 10, 20 /
  // 2 = 10.
  ASSERT_EQ(DividePlanes32f(src.data(), src.step(), dst.data(), dst.step(), dst.data(), dst.step(),
                            dst.size()),
            kStsNoErr);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.at(x, 0), d[x] / s[x]);
}

// Statuses show the order of checks: a null pointer comes before a zero-sized region, and a size
// error before a bad step. Errors leave d untouched, while warnings still write every sample.
TEST(PointwiseKit, StatusesAndErrorsWriteNothing) {
  GuardedPlane a(6, 2), d(6, 2);
  const float* nul = nullptr;
  struct Case {
    const char* name;
    std::function<IppStatus()> call;
    IppStatus expected;
    bool writes;
  } cases[] = {
      {"null before size", [&] { return ippiAddC_32f_C1R(nul, 0, 1, d.data(), d.step(), {0, 0}); }, kStsNullPtrErr, false},
      {"size before step", [&] { return ippiMul_32f_C1R(a.data(), 0, a.data(), 0, d.data(), 0, {6, 0}); }, kStsSizeErr, false},
      {"step", [&] { return DividePlanes32f(a.data(), a.step(), a.data(), -4, d.data(), d.step(), {6, 2}); }, kStsStepErr, false},
      {"zero constant divisor", [&] { return DivideByConstant32f(a.data(), a.step(), 0.0f, d.data(), d.step(), a.size()); }, kStsDivByZeroErr, false},
      {"negative zero divisor", [&] { return DivideByConstant32f(a.data(), a.step(), -0.0f, d.data(), d.step(), a.size()); }, kStsDivByZeroErr, false},
      {"thresholds out of order", [&] { return ThresholdBothPlane32f(a.data(), a.step(), d.data(), d.step(), a.size(), 0.6f, 0, 0.5f, 1); }, kStsThresholdErr, false},
      {"null min result", [&] { return PlaneMinimum32f(a.data(), a.step(), a.size(), nullptr); }, kStsNullPtrErr, false},
      {"sqrt of a negative warns", [&] { return SquareRootPlane32f(a.data(), a.step(), d.data(), d.step(), a.size()); }, kStsSqrtNegArg, true},
      {"divide by a zero sample warns", [&] { return DividePlanes32f(a.data(), a.step(), a.data(), a.step(), d.data(), d.step(), a.size()); }, kStsDivByZero, true},
      {"log of a negative wins over log of zero", [&] { return NaturalLogPlane32f(a.data(), a.step(), d.data(), d.step(), a.size()); }, kStsLnNegArg, true},
      {"log of zero warns", [&] { return NaturalLogPlane32f(a.data(), a.step(), d.data(), d.step(), {2, 1}); }, kStsLnZeroArg, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Row 0 starts 0, 1, ...; row 1 holds a negative.
    a.Fill([](int x, int y) { return y == 0 ? float(x) : -float(x); });
    // Every destination sample starts at the sentinel, so RegionUntouched can tell whether the
    // call wrote anything.
    d.Fill([](int, int) { return GuardedPlane::kSentinel; });
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(d.RegionUntouched(), !c.writes);
    EXPECT_TRUE(d.GuardIntact());
  }
}

// 1/0 gives +inf, -1/0 gives -inf, and 0/0 and NaN/0 give NaN; the call still reports
// kStsDivByZero.
TEST(PointwiseKit, DivisionByZeroSamplesGivesSignedInfinityOrNaN) {
  GuardedPlane divisor(4, 1), dividend(4, 1), d(4, 1);
  const float n[] = {1.0f, -1.0f, 0.0f, kNaN};
  divisor.Fill([](int, int) { return 0.0f; });
  dividend.Fill([&](int x, int) { return n[x]; });
  EXPECT_EQ(DividePlanes32f(divisor.data(), divisor.step(), dividend.data(), dividend.step(),
                            d.data(), d.step(), d.size()),
            kStsDivByZero);
  EXPECT_EQ(d.at(0, 0), kInf);
  EXPECT_EQ(d.at(1, 0), -kInf);
  EXPECT_TRUE(std::isnan(d.at(2, 0)));
  EXPECT_TRUE(std::isnan(d.at(3, 0)));
}

// Lengths one either side of 4096 and past three multiples of it, plus short ones, so every split
// and tail is run. v has one extra element on each side holding -1, to catch writes outside.
TEST(ReverseDivideVectorInPlace32f, EveryElementAcrossRowSplitsAndTails) {
  for (int len : {1, 3, 4, 5, 4095, 4096, 4097, 3 * 4096 + 7}) {
    SCOPED_TRACE(len);
    std::vector<float> v(size_t(len) + 2, -1.0f);
    for (int i = 0; i < len; ++i) v[size_t(i) + 1] = 0.5f + float(i % 97);
    // Each element becomes 3 / v[i]; the values start at 0.5, so none of them is zero.
    ASSERT_EQ(ReverseDivideVectorInPlace32f(3.0f, v.data() + 1, len), kStsNoErr);
    for (int i = 0; i < len; ++i)
      ASSERT_EQ(v[size_t(i) + 1], 3.0f / (0.5f + float(i % 97))) << i;
    EXPECT_EQ(v[0], -1.0f);
    EXPECT_EQ(v[size_t(len) + 1], -1.0f);
  }
  float z[] = {0.0f, -0.0f, 2.0f};
  // 1 / 0 gives +inf and 1 / -0 gives -inf, and the element after them is still divided.
  EXPECT_EQ(ReverseDivideVectorInPlace32f(1.0f, z, 3), kStsDivByZero);
  EXPECT_EQ(z[0], kInf);
  EXPECT_EQ(z[1], -kInf);
  EXPECT_EQ(z[2], 0.5f);
  // A zero length is a size error and a null vector a null-pointer error.
  EXPECT_EQ(ReverseDivideVectorInPlace32f(1.0f, z, 0), kStsSizeErr);
  EXPECT_EQ(ReverseDivideVectorInPlace32f(1.0f, nullptr, 3), kStsNullPtrErr);
}

}  // namespace
