/*
 * Tests the recursive Gaussian blur and the two high-pass filters built on it. Coefficients are
 * pinned first. The blur must keep constants up to every edge, give an impulse unit mass and a
 * near-Gaussian shape, match itself in place and on one thread, and pass tiny, invalid or empty
 * input through. HighPassFrom stores 0.5 + 0.5 * (source - blur). HighPassFilterPs stores source -
 * blur + 0.5 in plane 0 and the blur in the other planes, and is also checked with view sources
 * and with view destinations inside sentinel-filled parents.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "image/recursive_gaussian.h"
#include "image/vx_image.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;
using testing_support::FillRandom;
using testing_support::Px;
using testing_support::SameBits;
using testing_support::SameImage;

// Two sigmas on either side of the 2.5 switch are pinned to six decimals. The larger one also
// fixes the b coefficients, requires E to equal B, and requires backward[0] to be exactly B * B.
TEST(RecursiveGaussianCoefficients, WorkedValues) {
  const auto c07 = ComputeRecursiveGaussianCoefficients(0.7);
  EXPECT_NEAR(c07.q, 0.236516, 1e-6);
  EXPECT_NEAR(c07.B, 0.704011, 1e-6);
  EXPECT_NEAR(c07.A1, 0.336608, 1e-6);
  EXPECT_NEAR(c07.A2, -0.043111, 1e-6);
  EXPECT_NEAR(c07.A3, 0.002492, 1e-6);
  const auto c3 = ComputeRecursiveGaussianCoefficients(3.0);
  EXPECT_NEAR(c3.q, 1.998030, 1e-6);
  EXPECT_NEAR(c3.b0, 15.530516, 1e-5);
  EXPECT_NEAR(c3.b1, 26.388676, 1e-5);
  EXPECT_NEAR(c3.b2, -15.804119, 1e-5);
  EXPECT_NEAR(c3.b3, 3.367669, 1e-5);
  EXPECT_NEAR(c3.B, 0.101625, 1e-6);
  EXPECT_NEAR(c3.E, c3.B, 1e-12);
  // EXPECT_EQ, not NEAR: backward[0] must be bit-equal to the double product computed here.
  EXPECT_EQ(c3.backward[0], c3.B * c3.B);
  // q jumps at 2.5: the small-sigma formula up to it, the large-sigma one above.
  EXPECT_NEAR(ComputeRecursiveGaussianCoefficients(2.5).q, 1.598351, 1e-6);
  EXPECT_NEAR(ComputeRecursiveGaussianCoefficients(2.5000001).q, 1.504475, 1e-6);
}

// Each plane is constant (0.25 and 1.0) and must stay within 2e-6 everywhere, so the edges must
// act as if each line continued with its edge value. The sizes include single pixels, rows and
// columns, and sigma 12 is wider than every image.
TEST(RecursiveGaussianBlur, ConstantImagesStayConstantUpToEveryEdge) {
  const ImageSize sizes[] = {{1, 1}, {2, 2}, {1, 9}, {9, 1}, {3, 5}, {40, 25}};
  for (ImageSize sz : sizes)
    for (double sigma : {0.7, 2.5, 3.0, 12.0}) {
      SCOPED_TRACE(testing::Message() << sz.width << "x" << sz.height << " sigma " << sigma);
      VxImage img(sz, 2);
      FillImage(img, [](int p, int, int) { return p == 0 ? 0.25f : 1.0f; });
      // Source and destination are one image, so the in-place path is covered at every size too.
      RecursiveGaussianBlur(img, img, sigma);
      for (int p = 0; p < 2; ++p)
        for (int y = 0; y < sz.height; ++y)
          for (int x = 0; x < sz.width; ++x)
            ASSERT_NEAR(Px(img, p, x, y), p == 0 ? 0.25f : 1.0f, 2e-6f) << x << "," << y;
    }
}

TEST(RecursiveGaussianBlur, ImpulseSumsToOneAndLooksGaussian) {
  for (double sigma : {1.0, 3.0, 6.0}) {
    SCOPED_TRACE(sigma);
    // The impulse at 60 of 121 has 60 samples to each edge, ten sigmas at sigma 6, so little mass
    // can leave the image and the sum must be 1 within 1e-4.
    const int n = 121, c = 60;
    VxImage src(n, n, 1), dst;
    FillImage(src, [&](int, int x, int y) { return x == c && y == c ? 1.0f : 0.0f; });
    RecursiveGaussianBlur(dst, src, sigma);
    double sum = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) sum += Px(dst, 0, x, y);
    EXPECT_NEAR(sum, 1.0, 1e-4);
    // Centre and one sigma out, against the continuous Gaussian: the recursive filter is an
    // approximation, within a few per cent from sigma 3, coarser at sigma 1.
    const double tol = sigma < 2 ? 0.2 : 0.06;
    // Peak of the unit-mass continuous 2-D Gaussian; for sigma 3 it is 1 / (18 * pi), about
    // 0.01768.
    const double peak = 1.0 / (2 * M_PI * sigma * sigma);
    EXPECT_NEAR(Px(dst, 0, c, c) / peak, 1.0, tol);
    // s is sigma rounded to a whole pixel; for sigma 3, off = peak * exp(-9 / 18), about 0.607 *
    // peak.
    const int s = int(std::lround(sigma));
    const double off = peak * std::exp(-double(s * s) / (2 * sigma * sigma));
    EXPECT_NEAR(Px(dst, 0, c + s, c) / off, 1.0, tol);
    // Left against right and up against right, within 0.2 per cent of the peak: both directions
    // and both passes must treat the impulse alike.
    EXPECT_NEAR(Px(dst, 0, c - s, c), Px(dst, 0, c + s, c), 2e-3 * peak);
    EXPECT_NEAR(Px(dst, 0, c, c - s), Px(dst, 0, c + s, c), 2e-3 * peak);
  }
}

TEST(RecursiveGaussianBlur, InPlaceEqualsOutOfPlaceAndThreadsDoNotMatter) {
  VxImage src(300, 257, 2), out, inPlace(300, 257, 2);
  FillRandom(src, 12u);
  RecursiveGaussianBlur(out, src, 4.0);
  ASSERT_EQ(out.planes, 2);
  // The in-place input is a separate copy of the same random pixels, so any difference comes only
  // from sharing source and destination.
  for (int p = 0; p < 2; ++p)
    CopyPlane32f(src.data[p], src.steps[p], inPlace.data[p], inPlace.steps[p], src.Size());
  RecursiveGaussianBlur(inPlace, inPlace, 4.0);
  EXPECT_TRUE(SameImage(out, inPlace));
  const int all = omp_get_max_threads();
  // One thread must reproduce the default thread count's result; the count is restored before the
  // comparison so later tests run as before.
  omp_set_num_threads(1);
  VxImage single;
  RecursiveGaussianBlur(single, src, 4.0);
  omp_set_num_threads(all);
  EXPECT_TRUE(SameImage(out, single));
}

TEST(RecursiveGaussianBlur, TinyOrInvalidSigmaIsTheIdentity) {
  VxImage src(17, 6, 1);
  FillRandom(src, 3u);
  // Sigmas 0.3, 0, -2 and NaN must all return the source unchanged, in a destination that starts
  // empty.
  for (double sigma : {0.3, 0.0, -2.0, std::nan("")}) {
    SCOPED_TRACE(sigma);
    VxImage dst;
    RecursiveGaussianBlur(dst, src, sigma);
    EXPECT_TRUE(SameImage(dst, src));
  }
}

TEST(RecursiveGaussianBlur, ShortLinesAreBlurredAsIfContinuedByTheirEdge) {
  // Two samples 0 and 1: both move toward each other, symmetrically.
  VxImage two(2, 1, 1);
  FillImage(two, [](int, int x, int) { return float(x); });
  RecursiveGaussianBlur(two, two, 2.0);
  const float a = Px(two, 0, 0, 0), b = Px(two, 0, 1, 0);
  // Neither sample leaves [0, 1], their order is kept and their sum stays 1, so the blur keeps the
  // mean of the line.
  EXPECT_GT(a, 0.0f);
  EXPECT_LT(b, 1.0f);
  EXPECT_LT(a, b);
  EXPECT_NEAR(a + b, 1.0f, 1e-5f);
}

TEST(RecursiveGaussianBlur, EmptySourceLeavesAnEmptyDestination) {
  VxImage src, dst, hp, ps;
  // None of the three entry points throws on an empty source, and each leaves its destination
  // empty.
  RecursiveGaussianBlur(dst, src, 2.0);
  hp.HighPassFrom(src, 2.0f);
  ps.HighPassFilterPs(src, 2.0f, 4);
  EXPECT_TRUE(dst.IsEmpty());
  EXPECT_TRUE(hp.IsEmpty());
  EXPECT_TRUE(ps.IsEmpty());
}

TEST(VxImageHighPass, ConstantImagesGiveOneHalf) {
  VxImage flat(37, 21, 3);
  FillImage(flat, [](int p, int, int) { return 0.2f + 0.3f * float(p); });
  VxImage hp, ps;
  // A constant source blurs to itself, so the detail is 0: HighPassFrom gives 0.5 in all three
  // planes, while HighPassFilterPs gives 0.5 only in plane 0 and planes 1 and 2 keep 0.5 and 0.8.
  hp.HighPassFrom(flat, 2.0f);
  ps.HighPassFilterPs(flat, 2.0f, 4);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 37; ++x) {
        ASSERT_NEAR(Px(hp, p, x, y), 0.5f, 1e-6f) << p << " " << x << "," << y;
        // Plane 0 holds the detail; the others keep the blur, here the constant.
        ASSERT_NEAR(Px(ps, p, x, y), p == 0 ? 0.5f : 0.2f + 0.3f * float(p), 1e-6f);
      }
}

TEST(VxImageHighPass, DetailIsSourceMinusBlur) {
  VxImage src(40, 30, 2), blur, hp, ps, hpInPlace(40, 30, 2);
  FillRandom(src, 31u);
  blur.GaussianBlurScaled(src, 1.5f, 4);
  hp.HighPassFrom(src, 1.5f);
  ps.HighPassFilterPs(src, 1.5f, 4);
  for (int p = 0; p < 2; ++p)
    CopyPlane32f(src.data[p], src.steps[p], hpInPlace.data[p], hpInPlace.steps[p], src.Size());
  hpInPlace.HighPassFrom(hpInPlace, 1.5f);
  EXPECT_TRUE(SameImage(hpInPlace, hp));
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const float s = Px(src, p, x, y), b = Px(blur, p, x, y);
        // HighPassFrom halves the detail around 0.5; HighPassFilterPs adds 0.5 to it unscaled in
        // plane 0 and passes the blur through elsewhere.
        ASSERT_NEAR(Px(hp, p, x, y), 0.5f + 0.5f * (s - b), 1e-6f);
        ASSERT_NEAR(Px(ps, p, x, y), p == 0 ? s - b + 0.5f : b, 1e-6f);
      }
}

TEST(VxImageHighPass, PsRefusesInPlaceAndCopesWithAViewSource) {
  VxImage img(12, 8, 1);
  FillRandom(img, 4u);
  VxImage before;
  before.CopyFrom(img);
  try {
    // Source and destination are the same image. The call must throw kStsBadArgErr as an IppStatus
    // and leave every pixel as it was.
    img.HighPassFilterPs(img, 1.0f, 4);
    ADD_FAILURE() << "no exception";
  } catch (IppStatus st) {
    EXPECT_EQ(st, kStsBadArgErr);
  }
  EXPECT_TRUE(SameImage(img, before));
  // A rectangle view keeps its parent's wider step; the result is as from an owned copy.
  VxImage big(50, 20, 1);
  FillRandom(big, 6u);
  const VxImage view = big.GetRoi(3, 2, 12, 8);
  VxImage owned, fromView, fromOwned;
  owned.CopyFrom(view);
  fromView.HighPassFilterPs(view, 1.0f, 4);
  fromOwned.HighPassFilterPs(owned, 1.0f, 4);
  EXPECT_TRUE(SameImage(fromView, fromOwned));
}

TEST(VxImageHighPass, PsIntoAViewWritesItsRectangleOnlyWithTheOutOfPlaceBits) {
  // The row kernel stores whole aligned groups of four: a view destination whose rows start
  // off 16 bytes, or whose width leaves the last group in its parent's pixels, must still
  // get exactly the out-of-place values, and its parent nothing else.
  struct Case {
    const char* name;
    int x, y, width, height;
  } cases[] = {{"column 1, width 21", 1, 2, 21, 9},
               {"column 0, width 21", 0, 1, 21, 9},
               {"column 4, width 23", 4, 0, 23, 12},
               {"column 3, width 8", 3, 3, 8, 5}};
  // Any parent pixel outside the view must still carry this value bit for bit.
  const float kSentinel = -12345.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage src(c.width, c.height, 2);
    FillRandom(src, 19u);
    VxImage want;
    want.HighPassFilterPs(src, 1.5f, 4);
    VxImage parent(32, 16, 2);
    FillImage(parent, [&](int, int, int) { return kSentinel; });
    VxImage view = parent.GetRoi(c.x, c.y, c.width, c.height);
    // The view already has the source's size and planes. The call writes into that view rather
    // than replacing it with a new allocation, which is what makes the parent's pixels change.
    view.HighPassFilterPs(src, 1.5f, 4);
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < parent.height; ++y)
        for (int x = 0; x < parent.width; ++x) {
          const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
          ASSERT_TRUE(SameBits(Px(parent, p, x, y),
                               inside ? Px(want, p, x - c.x, y - c.y) : kSentinel))
              << p << " " << x << "," << y;
        }
  }
}

}  // namespace

namespace {

TEST(RecursiveGaussianBlur, WideSigmasRunWhileTheGainHolds) {
  // Up to about 1e10 the double-precision gain still holds: the blur runs and stays
  // finite. Minus infinity makes q negative, the identity like any sigma below 0.3.
  VxImage src(23, 17, 1);
  FillRandom(src, 7u);
  for (double sigma : {1e4, 1e8}) {
    SCOPED_TRACE(sigma);
    VxImage dst;
    RecursiveGaussianBlur(dst, src, sigma);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) ASSERT_TRUE(std::isfinite(Px(dst, 0, x, y)));
  }
  VxImage same;
  RecursiveGaussianBlur(same, src, -INFINITY);
  EXPECT_TRUE(SameImage(same, src));
}

}  // namespace
