/*
 * Checks the kit's constant-alpha compositing of two float planes under the over rule. P and Q
 * give fixed sample patterns, and Reference computes each expected sample in float in the kit's
 * order, so results must match bit for bit at every width and for several alpha pairs, including a
 * first alpha above 1. Further tests cover worked values, a destination aliasing either source,
 * argument errors that leave the destination untouched, and NaN propagation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GuardedPlane;
using testing_support::SameBits;

const int kWidths[] = {1, 3, 4, 5, 7, 8, 15, 16, 17, 63, 64, 65};

// P spans -0.2 to about 0.71 and Q 0 to about 1.09, both repeating along each row.
float P(int x, int y) { return 0.013f * float((x * 7 + y * 3) % 71) - 0.2f; }
float Q(int x, int y) { return 0.021f * float((x * 5 + y * 11) % 53); }

// The formula in the order the kit evaluates it, one sample at a time.
float Reference(float p, float q, float alpha1, float alpha2) {
  // The second plane's weight is (1 - a1) * a2; e.g. a1 0.3 and a2 0.6 give 0.7 * 0.6 = 0.42.
  const float w2 = (1.0f - alpha1) * alpha2;
  return alpha1 * p + w2 * q;
}

TEST(AlphaCompositeConstant, OverMatchesTheScalarFormulaAtEveryWidth) {
  struct Alphas {
    float a1, a2;
  } alphas[] = {{0.25f, 1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.3f, 0.6f}, {1.5f, 1.0f}};
  for (int w : kWidths)
    for (const Alphas& al : alphas) {
      SCOPED_TRACE(testing::Message() << "width " << w << " alpha " << al.a1 << "/" << al.a2);
      GuardedPlane p(w, 3), q(w, 3), d(w, 3);
      p.Fill(P);
      q.Fill(Q);
      ASSERT_EQ(AlphaCompositeConstant32f(p.data(), p.step(), al.a1, q.data(), q.step(), al.a2,
                                          d.data(), d.step(), d.size(), kAlphaOver),
                kStsNoErr);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_TRUE(SameBits(d.at(x, y), Reference(P(x, y), Q(x, y), al.a1, al.a2)))
              << x << "," << y;
      EXPECT_TRUE(d.GuardIntact());
    }
}

TEST(AlphaCompositeConstant, WorkedValuesWithSecondAlphaOne) {
  GuardedPlane p(5, 1), q(5, 1), d(5, 1);
  p.Fill([](int, int) { return 0.8f; });
  q.Fill([](int, int) { return 0.4f; });
  AlphaCompositeConstant32f(p.data(), p.step(), 0.25f, q.data(), q.step(), 1.0f, d.data(),
                            d.step(), d.size(), kAlphaOver);
  // 0.25 * 0.8 + 0.75 * 0.4 = 0.2 + 0.3 = 0.5.
  EXPECT_FLOAT_EQ(d.at(4, 0), 0.25f * 0.8f + 0.75f * 0.4f);
  // Alpha 1 returns the first plane bit for bit, alpha 0 the second.
  AlphaCompositeConstant32f(p.data(), p.step(), 1.0f, q.data(), q.step(), 1.0f, d.data(),
                            d.step(), d.size(), kAlphaOver);
  EXPECT_EQ(d.at(4, 0), 0.8f);
  AlphaCompositeConstant32f(p.data(), p.step(), 0.0f, q.data(), q.step(), 1.0f, d.data(),
                            d.step(), d.size(), kAlphaOver);
  EXPECT_EQ(d.at(4, 0), 0.4f);
}

TEST(AlphaCompositeConstant, DestinationMayBeEitherSource) {
  for (int which : {1, 2}) {
    SCOPED_TRACE(which);
    GuardedPlane p(17, 4), q(17, 4);
    p.Fill(P);
    q.Fill(Q);
    float* dst = which == 1 ? p.data() : q.data();
    AlphaCompositeConstant32f(p.data(), p.step(), 0.6f, q.data(), q.step(), 1.0f, dst, p.step(),
                              p.size(), kAlphaOver);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 17; ++x)
        ASSERT_TRUE(SameBits(dst[y * (p.step() / 4) + x], Reference(P(x, y), Q(x, y), 0.6f, 1.0f)));
  }
}

TEST(AlphaCompositeConstant, ErrorsWriteNothing) {
  GuardedPlane p(8, 2), q(8, 2), d(8, 2);
  p.Fill(P);
  q.Fill(Q);
  struct Case {
    const char* name;
    const float* p;
    int pStep;
    float* d;
    ImageSize roi;
    int rule;
    IppStatus want;
  } cases[] = {
      {"null source", nullptr, p.step(), d.data(), d.size(), kAlphaOver, kStsNullPtrErr},
      {"null destination", p.data(), p.step(), nullptr, d.size(), kAlphaOver, kStsNullPtrErr},
      {"zero width", p.data(), p.step(), d.data(), ImageSize{0, 2}, kAlphaOver, kStsSizeErr},
      {"negative height", p.data(), p.step(), d.data(), ImageSize{8, -1}, kAlphaOver, kStsSizeErr},
      {"zero step", p.data(), 0, d.data(), d.size(), kAlphaOver, kStsStepErr},
      {"unknown rule", p.data(), p.step(), d.data(), d.size(), 3, kStsBadArgErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AlphaCompositeConstant32f(c.p, c.pStep, 0.5f, q.data(), q.step(), 1.0f, c.d,
                                        d.step(), c.roi, AlphaRule(c.rule)),
              c.want);
    EXPECT_TRUE(d.RegionUntouched());
    EXPECT_TRUE(d.GuardIntact());
  }
}

TEST(AlphaCompositeConstant, NanSamplesPropagate) {
  GuardedPlane p(4, 1), q(4, 1), d(4, 1);
  p.Fill([](int x, int) { return x == 1 ? std::nanf("") : 0.5f; });
  q.Fill([](int x, int) { return x == 2 ? std::nanf("") : 0.5f; });
  AlphaCompositeConstant32f(p.data(), p.step(), 0.5f, q.data(), q.step(), 1.0f, d.data(),
                            d.step(), d.size(), kAlphaOver);
  // 0.5 * 0.5 + 0.5 * 0.5 is exactly 0.5, so the clean sample can be compared for equality.
  EXPECT_EQ(d.at(0, 0), 0.5f);
  EXPECT_TRUE(std::isnan(d.at(1, 0)));
  EXPECT_TRUE(std::isnan(d.at(2, 0)));
}

}  // namespace
