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

TEST(VxImageGaussianBlur, WithoutReplicationReadsPixelsAroundAView) {
  // Inside a larger image, a view's border pixels are real: blurring the view without
  // replication equals the whole image's blur there.
  VxImage big(40, 40, 2), whole;
  FillImage(big, Pattern);
  whole.GaussianBlur(big, 1.0f, 4, true);
  VxImage view = big.GetInnerRoi(8), out;
  out.GaussianBlur(view, 1.0f, 4, false);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x)
        ASSERT_EQ(out.GetPixel(p, x, y), whole.GetPixel(p, x + 8, y + 8)) << x << "," << y;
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

TEST(VxImageResizeLinear, EmptyDestinationTakesSizeAndPlanesAndMatchesKit) {
  VxImage src(30, 20, 2), dst;
  FillImage(src, Pattern);
  dst.ResizeLinearFrom(src, ImageSize{45, 7});
  ASSERT_EQ(dst.planes, 2);
  EXPECT_EQ(dst.width, 45);
  EXPECT_EQ(dst.height, 7);
  // Halving a 2 x 2 block pattern averages each block.
  VxImage blocks(4, 4, 1), half;
  FillImage(blocks, [](int, int x, int y) { return float(x / 2 + 2 * (y / 2)) + (x % 2) * 0.5f; });
  half.ResizeLinearFrom(blocks, ImageSize{2, 2});
  EXPECT_EQ(half.GetPixel(0, 0, 0), 0.25f);
  EXPECT_EQ(half.GetPixel(0, 1, 1), 3.25f);
  VxImage tooSmall(10, 7, 2);
  EXPECT_THROW(tooSmall.ResizeLinearFrom(src, ImageSize{45, 7}), IppStatus);
}

// The scaled blur by hand: resize down, blur in place, resize back.
std::vector<float> ScaledByHand(const VxImage& src, int factor, float sigma, int radiusFactor) {
  VxImage reduced, out;
  reduced.ResizeLinearFrom(src, ImageSize{src.width / factor, src.height / factor});
  reduced.GaussianBlur(reduced, sigma, radiusFactor, true);
  out.ResizeLinearFrom(reduced, src.Size());
  return Pixels(out);
}

std::vector<float> FullSize(const VxImage& src, float sigma, int radiusFactor) {
  VxImage out;
  out.GaussianBlur(src, sigma, radiusFactor, true);
  return Pixels(out);
}

TEST(VxImageGaussianBlurScaled, HalvesOnlyWhileSigmaAboveFourAndSideAbove500) {
  {
    SCOPED_TRACE("sigma exactly 4: full size");
    VxImage src(1200, 1100, 1), out;
    FillImage(src, Pattern);
    out.GaussianBlurScaled(src, 4.0f, 4);
    EXPECT_EQ(Pixels(out), FullSize(src, 4.0f, 4));
  }
  {
    SCOPED_TRACE("shorter side exactly 500: full size");
    VxImage src(700, 500, 1), out;
    FillImage(src, Pattern);
    out.GaussianBlurScaled(src, 8.0f, 4);
    EXPECT_EQ(Pixels(out), FullSize(src, 8.0f, 4));
  }
  {
    SCOPED_TRACE("1000 x 501, sigma 8: a 500 x 250 copy with sigma 4");
    VxImage src(1000, 501, 1), out;
    FillImage(src, Pattern);
    out.GaussianBlurScaled(src, 8.0f, 4);
    EXPECT_EQ(Pixels(out), ScaledByHand(src, 2, 4.0f, 4));
  }
  {
    SCOPED_TRACE("2000 x 1500, sigma 10: a 500 x 375 copy with sigma 2.5, in place");
    VxImage src(2000, 1500, 1);
    FillImage(src, Pattern);
    const std::vector<float> expected = ScaledByHand(src, 4, 2.5f, 4);
    src.GaussianBlurScaled(src, 10.0f, 4);
    EXPECT_EQ(Pixels(src), expected);
  }
}

TEST(VxImageGaussianBlurScaled, ConstantStaysExactAndBadSigmaThrows) {
  VxImage img(1200, 600, 1);
  FillImage(img, [](int, int, int) { return 1.0f; });
  img.GaussianBlurScaled(img, 20.0f, 4);
  for (float v : Pixels(img)) ASSERT_EQ(v, 1.0f);
  VxImage small(40, 30, 1), out;
  FillImage(small, Pattern);
  for (float sigma : {0.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()})
    EXPECT_THROW(out.GaussianBlurScaled(small, sigma, 4), IppStatus);
}

TEST(VxImageGaussianBlurScaled, ReducedPathRefusesASmallerSourceBeforeWriting) {
  // Shorter side 502 and sigma 10 take the reduced path, which resized back to the source's
  // size only and left the rest of a larger destination as it was.
  VxImage src(505, 502, 1), dst(1010, 1004, 1);
  FillImage(src, Pattern);
  FillImage(dst, [](int, int, int) { return -7.0f; });
  try {
    dst.GaussianBlurScaled(src, 10.0f, 4);
    ADD_FAILURE() << "no exception";
  } catch (IppStatus st) {
    EXPECT_EQ(st, kStsSizeErr);
  }
  for (int y = 0; y < dst.height; y += 3)
    for (int x = 0; x < dst.width; x += 3) ASSERT_EQ(dst.GetPixel(0, x, y), -7.0f);
  // A destination with more planes than the source is refused alike.
  VxImage wide(1000, 1000, 1), threePlanes(1000, 1000, 3);
  FillImage(wide, Pattern);
  EXPECT_THROW(threePlanes.GaussianBlurScaled(wide, 10.0f, 4), IppStatus);
}

TEST(VxImageGaussianBlurScaled, BothPathsBlurTheDestinationsShareOfALargerSource) {
  // Both paths read this image's planes over its size, as from a source of exactly that
  // shape (its edges replicated).
  struct Case {
    const char* name;
    int srcW, srcH, srcPlanes, dstW, dstH, dstPlanes;
    float sigma;
  } cases[] = {
      {"full size, wider and higher", 70, 50, 2, 61, 43, 2, 3.0f},
      {"full size, more planes", 40, 30, 3, 40, 30, 1, 2.0f},
      {"reduced, wider and higher", 1100, 1050, 1, 1020, 1010, 1, 10.0f},
      {"reduced, more planes", 1002, 1001, 3, 1002, 1001, 2, 9.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage src(c.srcW, c.srcH, c.srcPlanes), dst(c.dstW, c.dstH, c.dstPlanes);
    FillImage(src, Pattern);
    VxImage share(c.dstW, c.dstH, c.dstPlanes), want;
    for (int p = 0; p < c.dstPlanes; ++p)
      CopyPlane32f(src.data[p], src.steps[p], share.data[p], share.steps[p], share.Size());
    want.GaussianBlurScaled(share, c.sigma, 4);
    dst.GaussianBlurScaled(src, c.sigma, 4);
    EXPECT_EQ(Pixels(dst), Pixels(want));
  }
}

TEST(VxImageGaussianBlur, BorderInMemoryRefusesSourcesWithoutAFrame) {
  // An owned or wrapped plane has nothing before its first pixel to read.
  VxImage owned(20, 12, 1);
  FillImage(owned, Pattern);
  std::vector<float> buffer(20 * 12, 0.5f);
  const VxImage wrapped(buffer.data(), ImageSize{20, 12}, 1);
  for (const VxImage* src : {static_cast<const VxImage*>(&owned), &wrapped}) {
    VxImage fresh, dst(20, 12, 1);
    FillImage(dst, [](int, int, int) { return -7.0f; });
    for (VxImage* d : {&fresh, &dst}) {
      try {
        d->GaussianBlur(*src, 1.0f, 4, false);
        ADD_FAILURE() << "no exception";
      } catch (IppStatus st) {
        EXPECT_EQ(st, kStsSizeErr);
      }
    }
    EXPECT_TRUE(fresh.IsEmpty());
    for (float v : Pixels(dst)) ASSERT_EQ(v, -7.0f);
  }
}

TEST(VxImageResizeLinear, ASourceSharingTheDestinationIsReadFromACopy) {
  // Every resized pixel reads source pixels away from its own: a source that is this image,
  // or a corner of it enlarged over it, must not be written while it is read.
  struct Case {
    const char* name;
    ImageRect from;
    ImageSize to;
  } cases[] = {{"the same planes, shrunk", {0, 0, 40, 30}, {17, 29}},
               {"the same planes, stretched", {0, 0, 40, 30}, {40, 30}},
               {"its top-left quarter, enlarged", {0, 0, 20, 15}, {40, 30}},
               {"a window one row down, same size", {3, 1, 30, 29}, {30, 29}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage img(40, 30, 2), copy, want(40, 30, 2);
    FillImage(img, Pattern);
    want.CopyFrom(img);
    copy.CopyFrom(img.GetRoi(c.from));
    want.ResizeLinearFrom(copy, c.to);
    img.ResizeLinearFrom(img.GetRoi(c.from), c.to);
    EXPECT_EQ(Pixels(img), Pixels(want));
  }
}

// clamp(v) = min(max(v, 0), 1), as the two-sided threshold does it.
float Clamp01(float v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }

TEST(VxImageUnsharpMask, EveryPixelPassesWithNegativeThreshold) {
  VxImage src(40, 30, 3), out, blur;
  FillImage(src, Pattern);
  out.UnsharpMaskFrom(src, 150.0f, 2.0f, -0.5f);
  blur.GaussianBlur(src, 2.0f, 5, true);
  const float a = 150.0f / 100.0f;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const float s = src.GetPixel(p, x, y), b = blur.GetPixel(p, x, y);
        const float pos = Clamp01(s - b);
        const float neg = -Clamp01(((b * -1.0f) + 1.0f) + s) + 1.0f;
        const float expected = Clamp01(s + (pos - neg) * a);
        ASSERT_NEAR(out.GetPixel(p, x, y), expected, 1e-6) << p << " " << x << "," << y;
      }
}

TEST(VxImageUnsharpMask, ZeroAmountConstantImageAndThresholdOneKeepSource) {
  VxImage src(33, 21, 2), out;
  FillImage(src, Pattern);
  out.UnsharpMaskFrom(src, 0.0f, 1.5f, 0.0f);
  const std::vector<float> in = Pixels(src), zero = Pixels(out);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(zero[i], in[i], 1e-6);

  // Threshold 1: no pixel of a [0, 1] image is a full 1 above its blur.
  VxImage keep;
  keep.UnsharpMaskFrom(src, 200.0f, 1.5f, 1.0f);
  EXPECT_EQ(Pixels(keep), in);

  VxImage flat(25, 25, 3), flatOut;
  FillImage(flat, [](int p, int, int) { return 0.2f + 0.3f * p; });
  flatOut.UnsharpMaskFrom(flat, 300.0f, 2.0f, 0.0f);
  const std::vector<float> f = Pixels(flat), fo = Pixels(flatOut);
  for (size_t i = 0; i < f.size(); ++i) ASSERT_NEAR(fo[i], f[i], 1e-6);
}

TEST(VxImageUnsharpMask, PixelMustPassInEveryChannelAndInPlaceMatches) {
  // A bright spot in plane 0 over a flat plane 1: alone it is sharpened, beside a channel
  // that never passes it is not.
  auto spot = [](int p, int x, int y) { return p == 0 && x == 10 && y == 10 ? 0.9f : 0.3f; };
  VxImage one(21, 21, 1), two(21, 21, 2), outOne, outTwo;
  FillImage(one, spot);
  FillImage(two, spot);
  outOne.UnsharpMaskFrom(one, 100.0f, 1.0f, 0.05f);
  outTwo.UnsharpMaskFrom(two, 100.0f, 1.0f, 0.05f);
  EXPECT_GT(outOne.GetPixel(0, 10, 10), 0.9f);
  EXPECT_EQ(Pixels(outTwo), Pixels(two));

  VxImage img(30, 20, 3), separate;
  FillImage(img, Pattern);
  separate.UnsharpMaskFrom(img, 120.0f, 1.2f, 0.02f);
  img.UnsharpMaskFrom(img, 120.0f, 1.2f, 0.02f);
  EXPECT_EQ(Pixels(img), Pixels(separate));
}

}  // namespace
