#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "image/vx_image.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;

float Pattern(int p, int x, int y) { return float((x * 37 + y * 91 + p * 13) % 101) / 100.0f; }

std::vector<float> Pixels(const VxImage& img) {
  std::vector<float> out;
  for (int p = 0; p < img.planes; ++p)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) out.push_back(img.GetPixel(p, x, y));
  return out;
}

// Columns reached by a one-pixel impulse in the middle of a 1-row image: the radius.
int ImpulseReach(float sigma, int factor) {
  VxImage img(81, 1, 1);
  FillImage(img, [](int, int x, int) { return x == 40 ? 1.0f : 0.0f; });
  img.GaussianBlur(img, sigma, factor, true);
  int reach = 0;
  for (int x = 0; x < 81; ++x)
    if (img.GetPixel(0, x, 0) != 0.0f) reach = std::max(reach, std::abs(x - 40));
  return reach;
}

TEST(VxImageGaussianBlur, KernelHasTwoCeilFactorSigmaPlusOneTaps) {
  EXPECT_EQ(ImpulseReach(1.0f, 4), 4);    // 9 taps
  EXPECT_EQ(ImpulseReach(2.5f, 5), 13);   // 27 taps
  EXPECT_EQ(ImpulseReach(1.1f, 4), 5);    // ceil(4.4) = 5
  // sigma 0.01: a 3-tap kernel whose outer taps vanish, so the image comes back unchanged.
  VxImage src(7, 5, 2), dst;
  FillImage(src, Pattern);
  dst.GaussianBlur(src, 0.01f, 4, true);
  EXPECT_EQ(Pixels(dst), Pixels(src));
}

TEST(VxImageGaussianBlur, BadSigmaThrowsStatusAndKeepsPixels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float sigma : {0.0f, -1.0f, nan, inf, 1e30f, -1e30f, 3e8f}) {
    SCOPED_TRACE(sigma);
    VxImage src(9, 6, 3), dst(9, 6, 3);
    FillImage(src, Pattern);
    FillImage(dst, [](int, int, int) { return 0.25f; });
    EXPECT_THROW(dst.GaussianBlur(src, sigma, 4, true), IppStatus);
    EXPECT_THROW(src.GaussianBlur(src, sigma, 4, true), IppStatus);
    for (float v : Pixels(dst)) ASSERT_EQ(v, 0.25f);
    VxImage fresh;
    FillImage(src, Pattern);
    EXPECT_THROW(fresh.GaussianBlur(src, sigma, 4, true), IppStatus);
  }
  // Sigma 0 fails at the sizing (a 1-tap kernel); a negative sigma with a negative factor
  // gives a valid size and fails at the set-up.
  VxImage src(9, 6, 1), dst;
  FillImage(src, Pattern);
  try {
    dst.GaussianBlur(src, 0.0f, 4, true);
    FAIL();
  } catch (IppStatus st) {
    EXPECT_EQ(st, kStsKernelSizeErr);
  }
  try {
    dst.GaussianBlur(src, -1.0f, -4, true);
    FAIL();
  } catch (IppStatus st) {
    EXPECT_EQ(st, kStsBadArgErr);
  }
}

TEST(VxImageGaussianBlur, ConstantStaysConstantAlsoOneRowOrColumn) {
  struct Case {
    int w, h;
    float sigma;
  } cases[] = {{1, 50, 2.0f}, {50, 1, 2.0f}, {40, 30, 3.0f}, {1, 1, 5.0f}, {12, 9, 1000.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    VxImage img(c.w, c.h, 2);
    FillImage(img, [](int p, int, int) { return p == 0 ? 1.0f : 0.625f; });
    img.GaussianBlur(img, c.sigma, 4, true);
    const std::vector<float> px = Pixels(img);
    for (size_t i = 0; i < px.size() / 2; ++i) ASSERT_EQ(px[i], 1.0f);
    for (size_t i = px.size() / 2; i < px.size(); ++i)
      ASSERT_LE(testing_support::UlpDistance(px[i], 0.625f), 8);
  }
}

TEST(VxImageGaussianBlur, InPlaceEqualsSeparateDestination) {
  VxImage src(257, 300, 3), out;
  FillImage(src, Pattern);
  out.GaussianBlur(src, 6.0f, 4, true);
  src.GaussianBlur(src, 6.0f, 4, true);
  EXPECT_EQ(Pixels(out), Pixels(src));
}

TEST(VxImageGaussianBlur, RefusesSourceSmallerThanDestination) {
  VxImage src(8, 8, 1), dst(9, 8, 1);
  FillImage(src, Pattern);
  EXPECT_THROW(dst.GaussianBlur(src, 1.0f, 4, true), IppStatus);
  VxImage threePlanes(8, 8, 3);
  EXPECT_THROW(threePlanes.GaussianBlur(src, 1.0f, 4, true), IppStatus);
}

TEST(VxImageGaussianBlur, ReleasesBuffersWhenAllocationFails) {
  VxImage src(16, 16, 1), dst(16, 16, 1);
  FillImage(src, Pattern);
  for (long allowed : {0L, 1L}) {
    KitFailAllocationsAfter(allowed);
    EXPECT_THROW(dst.GaussianBlur(src, 1.0f, 4, true), NO_MEMORY_ERROR);
    KitFailAllocationsAfter(-1);
  }
}

}  // namespace
