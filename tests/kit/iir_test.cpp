/*
 * Tests the double-precision IIR filter: a state is created from taps and an optional delay line,
 * float samples are filtered in place across calls, and the state is then freed. For order n there
 * are 2(n+1) taps, feedforward then feedback, all divided by the first feedback tap. Results are
 * checked against a hand-written recursion and against a zero-padded order-4 twin. Argument
 * refusals and vector reversal are also covered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kit/kit.h"

namespace {

TEST(IirFilterInPlace64f, FollowsTheDifferenceEquationAndCarriesTheDelayLine) {
  // Taps are normalised by g0 = 2.
  const double taps[8] = {1.0, 0.4, -0.2, 0.1, 2.0, -0.6, 0.2, -0.02};
  const double delay[3] = {0.5, -0.25, 0.125};
  IirState64f* state = nullptr;
  // The delay line has one value per order; the filtered samples below start from these values.
  ASSERT_EQ(CreateIirState64f(taps, 3, delay, &state), kStsNoErr);
  std::vector<float> x = {1.0f, -2.0f, 0.5f, 3.0f, 0.0f, 7.25f};
  const std::vector<float> in = x;
  // First half, then the rest: the delay line carries over between calls.
  ASSERT_EQ(IirFilterInPlace64f(x.data(), 2, state), kStsNoErr);
  ASSERT_EQ(IirFilterInPlace64f(x.data() + 2, 4, state), kStsNoErr);
  // With g0 = 2 every tap halves, for example f0 = 1.0 / 2 = 0.5.
  double f[4], g[4], d[3] = {delay[0], delay[1], delay[2]};
  for (int k = 0; k < 4; ++k) {
    f[k] = taps[k] / 2.0;
    g[k] = taps[4 + k] / 2.0;
  }
  for (size_t i = 0; i < in.size(); ++i) {
    const double v = in[i];
    // Transposed direct form: the output is f0*x plus the first delay, and each delay takes the
    // next one plus its taps. The first sample gives 0.5*1 + 0.5 = 1.0.
    const double y = f[0] * v + d[0];
    d[0] = f[1] * v - g[1] * y + d[1];
    d[1] = f[2] * v - g[2] * y + d[2];
    d[2] = f[3] * v - g[3] * y;
    EXPECT_EQ(x[i], float(y)) << i;
  }
  // Resetting the delay line restarts the recursion.
  ASSERT_EQ(SetIirDelayLine64f(state, nullptr), kStsNoErr);
  float one = 1.0f;
  ASSERT_EQ(IirFilterInPlace64f(&one, 1, state), kStsNoErr);
  EXPECT_EQ(one, float(f[0]));
  FreeIirState64f(state);
}

TEST(IirFilterInPlace64f, GeneralOrderMatchesOrderThreeForm) {
  // An order-4 filter whose last taps are zero behaves as the order-3 filter.
  const double t3[8] = {0.3, 0.1, 0.0, 0.05, 1.0, -0.5, 0.1, -0.01};
  // Each half of the order-3 taps gains a trailing zero, giving 5 feedforward and 5 feedback taps.
  const double t4[10] = {0.3, 0.1, 0.0, 0.05, 0.0, 1.0, -0.5, 0.1, -0.01, 0.0};
  IirState64f *a = nullptr, *b = nullptr;
  ASSERT_EQ(CreateIirState64f(t3, 3, nullptr, &a), kStsNoErr);
  ASSERT_EQ(CreateIirState64f(t4, 4, nullptr, &b), kStsNoErr);
  std::vector<float> x(50), y(50);
  for (int i = 0; i < 50; ++i) x[i] = y[i] = float((i * 37) % 11) - 5.0f;
  IirFilterInPlace64f(x.data(), 50, a);
  IirFilterInPlace64f(y.data(), 50, b);
  // Exact equality: the zero taps must not change the rounding.
  EXPECT_EQ(x, y);
  FreeIirState64f(a);
  FreeIirState64f(b);
}

TEST(IirFilterInPlace64f, FeedbackOnlyFormRoundsAsTheGeneralForm) {
  // Only f0 and the feedback taps set, as the recursive Gaussian uses it; the order-4
  // twin takes the general path. A non-finite sample must spoil both alike.
  const double t3[8] = {0.7, 0, 0, 0, 1.0, -0.41, 0.13, -0.021};
  const double t4[10] = {0.7, 0, 0, 0, 0, 1.0, -0.41, 0.13, -0.021, 0};
  const double d3[3] = {0.3, -0.1, 0.01}, d4[4] = {0.3, -0.1, 0.01, 0};
  for (bool withInf : {false, true}) {
    IirState64f *a = nullptr, *b = nullptr;
    ASSERT_EQ(CreateIirState64f(t3, 3, d3, &a), kStsNoErr);
    ASSERT_EQ(CreateIirState64f(t4, 4, d4, &b), kStsNoErr);
    std::vector<float> x(200), y;
    for (int i = 0; i < 200; ++i) x[i] = std::sin(0.37f * float(i)) * 3.0f;
    if (withInf) x[50] = INFINITY;
    y = x;
    IirFilterInPlace64f(x.data(), 200, a);
    IirFilterInPlace64f(y.data(), 200, b);
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE(std::memcmp(&x[i], &y[i], 4) == 0 || (x[i] != x[i] && y[i] != y[i])) << i;
    FreeIirState64f(a);
    FreeIirState64f(b);
  }
}

TEST(IirState64f, RefusesBadArguments) {
  const double taps[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  IirState64f* s = nullptr;
  EXPECT_EQ(CreateIirState64f(nullptr, 3, nullptr, &s), kStsNullPtrErr);
  EXPECT_EQ(CreateIirState64f(taps, 0, nullptr, &s), kStsOrderErr);
  // A zero first feedback tap leaves nothing to normalise by.
  EXPECT_EQ(CreateIirState64f(taps, 3, nullptr, &s), kStsDivByZeroErr);
  EXPECT_EQ(s, nullptr);
  // Valid taps must give the allocation error while allocations are made to fail; -1 restores
  // normal allocation before anything else runs.
  KitFailAllocationsAfter(0);
  const double ok[8] = {1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(CreateIirState64f(ok, 3, nullptr, &s), kStsMemAllocErr);
  KitFailAllocationsAfter(-1);
  EXPECT_EQ(s, nullptr);
  float v = 1.0f;
  EXPECT_EQ(IirFilterInPlace64f(&v, 0, nullptr), kStsNullPtrErr);
  // A null state passed to FreeIirState64f is part of the tested calls.
  FreeIirState64f(nullptr);
}

TEST(ReverseVectorInPlace32f, ReversesOddAndEvenLengths) {
  for (int n : {1, 2, 5, 8}) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = float(i);
    ASSERT_EQ(ReverseVectorInPlace32f(v.data(), n), kStsNoErr);
    for (int i = 0; i < n; ++i) EXPECT_EQ(v[i], float(n - 1 - i));
  }
  EXPECT_EQ(ReverseVectorInPlace32f(nullptr, 3), kStsNullPtrErr);
  float v = 0;
  // Length 0 is refused with a size error, not treated as a no-op.
  EXPECT_EQ(ReverseVectorInPlace32f(&v, 0), kStsSizeErr);
}

}  // namespace
