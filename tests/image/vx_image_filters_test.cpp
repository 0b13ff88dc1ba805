#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "image/kernel1d.h"
#include "image/vx_image.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;
using testing_support::FillRandom;
using testing_support::Px;
using testing_support::SameBits;
using testing_support::SameImage;

TEST(Kernel1D, BuiltTaps) {
  struct Case {
    const char* name;
    bool gaussian;
    int radius, sigma;
    std::vector<float> taps;
  } cases[] = {
      {"plain radius 0: the last write wins", false, 0, 0, {0.25f}},
      {"plain radius 2", false, 2, 0, {0.25f, 0.0f, 0.5f, 0.0f, 0.25f}},
      {"gaussian radius 1 sigma 1", true, 1, 1, {0.2740686f, 0.4518628f, 0.2740686f}},
      {"gaussian radius 2 sigma 1",
       true,
       2,
       1,
       {0.0544887f, 0.2442014f, 0.4026200f, 0.2442014f, 0.0544887f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Kernel1D k(c.gaussian, c.radius, c.sigma);
    ASSERT_EQ(k.size, int(c.taps.size()));
    EXPECT_EQ(k.radius, c.radius);
    EXPECT_EQ(k.sigma, c.sigma);
    EXPECT_TRUE(k.owns);
    for (int i = 0; i < k.size; ++i) EXPECT_NEAR(k.values[i], c.taps[i], 1e-7f) << i;
  }
}

TEST(Kernel1D, WrapsAndMovesWithoutDoubleRelease) {
  float taps[3] = {0.2f, 0.6f, 0.2f};
  {
    Kernel1D wrapped(taps, 1);
    EXPECT_EQ(wrapped.values, taps);
    EXPECT_FALSE(wrapped.owns);
    EXPECT_EQ(wrapped.sigma, 0);
    EXPECT_EQ(wrapped.size, 3);
  }
  EXPECT_EQ(taps[1], 0.6f);  // the caller's taps survive the record
  Kernel1D a(true, 2, 1);
  const float* values = a.values;
  Kernel1D b(std::move(a));
  EXPECT_EQ(b.values, values);
  EXPECT_TRUE(b.owns);
  EXPECT_EQ(a.values, nullptr);
  EXPECT_FALSE(a.owns);
  Kernel1D c(false, 1, 0);
  c = std::move(b);  // c's own taps are released, b's pass over
  EXPECT_EQ(c.values, values);
  EXPECT_FALSE(b.owns);
}

// Row sums with replicated edges rounded to float, then column sums, both in tap order.
float RefConvolve(const VxImage& src, int p, int x, int y, const Kernel1D& k,
                  bool clamp = true, int margin = 0) {
  auto at = [&](int sx, int sy) {
    if (clamp) {
      sx = std::clamp(sx, 0, src.width - 1);
      sy = std::clamp(sy, 0, src.height - 1);
    }
    return Px(src, p, sx + margin, sy + margin);
  };
  const int r = k.radius;
  float col = 0.0f;
  for (int j = 0; j < k.size; ++j) {
    float row = k.values[0] * at(x - r, y + j - r);
    for (int i = 1; i < k.size; ++i) row = row + k.values[i] * at(x + i - r, y + j - r);
    col = j == 0 ? k.values[0] * row : col + k.values[j] * row;
  }
  return col;
}

TEST(VxImageConvolve, SeparableMatchesBruteForceWithReplicatedEdges) {
  for (int radius : {0, 1, 3}) {
    for (ImageSize sz : {ImageSize{1, 1}, ImageSize{5, 3}, ImageSize{17, 9}, ImageSize{64, 20}}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " " << sz.width << "x"
                                      << sz.height);
      VxImage src(sz, 2), dst;
      FillRandom(src, 3u + sz.width);
      const Kernel1D k(true, radius, 2);
      dst.ConvolveSeparable(src, k);
      ASSERT_EQ(dst.planes, 2);
      for (int p = 0; p < 2; ++p)
        for (int y = 0; y < sz.height; ++y)
          for (int x = 0; x < sz.width; ++x)
            ASSERT_EQ(Px(dst, p, x, y), RefConvolve(src, p, x, y, k)) << p << " " << x << "," << y;
    }
  }
}

TEST(VxImageConvolve, LargerSourceIsReadOverThisImagesSize) {
  // The frame would not hold the whole source; this image's share of it is filtered with
  // its edges replicated, as a source of exactly that size would be.
  VxImage src(14, 10, 1), dst(9, 6, 1), want;
  FillRandom(src, 11u);
  const Kernel1D k(true, 2, 1);
  dst.ConvolveSeparable(src, k);
  want.ConvolveSeparable(src.GetRoi(0, 0, 9, 6), k);
  EXPECT_TRUE(SameImage(dst, want));
}

TEST(VxImageConvolve, ConstantStaysConstantUpToTheEdges) {
  VxImage src(23, 11, 1), dst;
  FillImage(src, [](int, int, int) { return 0.3f; });
  dst.ConvolveSeparable(src, Kernel1D(true, 4, 2));
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 23; ++x) ASSERT_NEAR(Px(dst, 0, x, y), 0.3f, 2e-7f) << x << "," << y;
}

TEST(VxImageConvolve, PaddedReadsTheFrameInsteadOfReplicating) {
  // margin 3 > radius 1: the result is this(x, y) from padded pixels (3 + x + i - 1, ...).
  const int margin = 3;
  VxImage padded(20 + 2 * margin, 7 + 2 * margin, 1), dst;
  FillRandom(padded, 5u);
  const Kernel1D k(true, 1, 1);
  dst.ConvolveSeparablePadded(padded, k, margin);
  ASSERT_EQ(dst.width, 20);
  ASSERT_EQ(dst.height, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(Px(dst, 0, x, y), RefConvolve(padded, 0, x, y, k, false, margin));
}

float RefWindow(const VxImage& src, int p, int x, int y, int k, bool isMax, int margin = 0,
                bool clamp = true) {
  const int a = (k - 1) / 2;
  float best = isMax ? -INFINITY : INFINITY;
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) {
      int sx = x + i - a, sy = y + j - a;
      if (clamp) {
        sx = std::clamp(sx, 0, src.width - 2 * margin - 1);
        sy = std::clamp(sy, 0, src.height - 2 * margin - 1);
      }
      const float v = Px(src, p, sx + margin, sy + margin);
      best = isMax ? std::max(best, v) : std::min(best, v);
    }
  return best;
}

TEST(VxImageMinMax, RadiusZeroCopiesAndEveryPlaneIsFiltered) {
  VxImage src(19, 13, 3);
  FillRandom(src, 9u);
  VxImage copyMin, copyBox, mn, mx;
  copyMin.MinFilterFrom(src, 0);
  copyBox.BoxFilterFrom(src, 0);
  EXPECT_TRUE(SameImage(copyMin, src));
  EXPECT_TRUE(SameImage(copyBox, src));
  mn.MinFilterFrom(src, 2);
  mx.MaxFilterFrom(src, 2);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 19; ++x) {
        ASSERT_EQ(Px(mn, p, x, y), RefWindow(src, p, x, y, 5, false));
        ASSERT_EQ(Px(mx, p, x, y), RefWindow(src, p, x, y, 5, true));
      }
}

TEST(VxImageMorphology, BorderedFormsMatchBruteForceForOddAndEvenMasks) {
  for (int k : {1, 3, 4, 7}) {
    SCOPED_TRACE(k);
    const std::vector<unsigned char> ones(size_t(k) * k, 1);
    VxImage src(21, 10, 2), er, di;
    FillRandom(src, 17u + k);
    er.ErodeFrom(src, ones.data(), k, true);
    di.DilateFrom(src, ones.data(), k, true);
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 21; ++x) {
          ASSERT_EQ(Px(er, p, x, y), RefWindow(src, p, x, y, k, false)) << p << " " << x << "," << y;
          ASSERT_EQ(Px(di, p, x, y), RefWindow(src, p, x, y, k, true)) << p << " " << x << "," << y;
        }
  }
}

TEST(VxImageMorphology, NoBorderWritesPlaneZeroOnlyFromTheFrame) {
  const int k = 3, a = 1;
  VxImage framed(16 + 2 * a, 9 + 2 * a, 3);
  FillRandom(framed, 23u);
  const VxImage inner = framed.GetInnerRoi(a);
  const std::vector<unsigned char> ones(9, 1);
  for (bool isMax : {false, true}) {
    VxImage dst(16, 9, 3);
    FillImage(dst, [](int, int, int) { return -7.0f; });
    if (isMax)
      dst.DilateFrom(inner, ones.data(), k, false);
    else
      dst.ErodeFrom(inner, ones.data(), k, false);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 16; ++x) {
        ASSERT_EQ(Px(dst, 0, x, y), RefWindow(framed, 0, x, y, k, isMax, a, false));
        ASSERT_EQ(Px(dst, 1, x, y), -7.0f);
        ASSERT_EQ(Px(dst, 2, x, y), -7.0f);
      }
  }
}

TEST(VxImageMorphology, FailedSetUpThrowsTheStatusAndWritesNothing) {
  VxImage src(8, 8, 1), dst(8, 8, 1);
  FillRandom(src, 1u);
  FillImage(dst, [](int, int, int) { return -7.0f; });
  const std::vector<unsigned char> zeros(9, 0);
  try {
    dst.ErodeFrom(src, zeros.data(), 3, true);
    FAIL() << "no exception";
  } catch (IppStatus st) {
    EXPECT_EQ(st, kStsBadArgErr);
  }
  EXPECT_THROW(dst.DilateFrom(src, zeros.data(), 0, true), IppStatus);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(Px(dst, 0, x, y), -7.0f);
  // A state or buffer the kit cannot give is a memory failure.
  const std::vector<unsigned char> ones(9, 1);
  KitFailAllocationsAfter(1);
  EXPECT_THROW(dst.ErodeFrom(src, ones.data(), 3, true), NO_MEMORY_ERROR);
  KitFailAllocationsAfter(-1);
}

TEST(VxImageBox, BorderModes) {
  const float v = 0.9f;
  VxImage zeros(6, 5, 2);
  FillImage(zeros, [](int, int, int) { return 0.0f; });
  VxImage c1, c1d;
  c1.BoxFilterBorderFrom(zeros, 1, 1, v, false);
  c1d.BoxFilterBorderFrom(zeros, 1, 1, v, true);
  for (int p = 0; p < 2; ++p) {
    // A corner window holds 5 outside pixels of the 9; an edge window 3; inside none.
    EXPECT_NEAR(Px(c1, p, 0, 0), 5 * v / 9, 1e-7f);
    EXPECT_NEAR(Px(c1, p, 5, 4), 5 * v / 9, 1e-7f);
    EXPECT_NEAR(Px(c1, p, 2, 0), 3 * v / 9, 1e-7f);
    EXPECT_EQ(Px(c1, p, 2, 2), 0.0f);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_NEAR(Px(c1d, p, x, y), Px(c1, p, x, y) / 9, 1e-8f);
  }
  // Mode 2 reads the frame around a view; mode 3 replicates like BoxFilterFrom.
  VxImage framed(12, 9, 1);
  FillRandom(framed, 4u);
  const VxImage inner = framed.GetInnerRoi(2);
  VxImage m2, m3, plain;
  m2.BoxFilterBorderFrom(inner, 2, 2, 0.0f, false);
  for (int y = 0; y < inner.height; ++y)
    for (int x = 0; x < inner.width; ++x) {
      double s = 0;
      for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) s += Px(framed, 0, x + i, y + j);
      ASSERT_NEAR(Px(m2, 0, x, y), float(s / 25), 1e-6f);
    }
  m3.BoxFilterBorderFrom(framed, 2, 3, 123.0f, false);
  plain.BoxFilterFrom(framed, 2);
  EXPECT_TRUE(SameImage(m3, plain));
}

TEST(VxImageBox, RefusesUnknownBorderModesBeforeTouchingAnything) {
  VxImage src(4, 4, 1);
  FillRandom(src, 2u);
  for (int mode : {0, 4, -1, 6}) {
    SCOPED_TRACE(mode);
    VxImage dst;
    EXPECT_THROW(dst.BoxFilterBorderFrom(src, 1, mode, 0.0f, false), std::invalid_argument);
    EXPECT_TRUE(dst.IsEmpty());
  }
}

TEST(VxImageBox, GaussianPassPlans) {
  VxImage src(31, 17, 2);
  FillRandom(src, 8u);
  // The passes each plan prescribes, as box radii, applied one after another.
  struct Case {
    float sigma;
    std::vector<int> radii;
  } cases[] = {{0.0f, {0, 0, 0}}, {1.0f, {0, 0, 1}}, {1.4f, {1, 1, 1}}, {2.0f, {1, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sigma);
    VxImage got, want;
    got.BoxGaussianBlurFrom(src, c.sigma, 3);
    want.BoxFilterFrom(src, c.radii[0]);
    for (size_t i = 1; i < c.radii.size(); ++i) want.BoxFilterFrom(want, c.radii[i]);
    EXPECT_TRUE(SameImage(got, want));
  }
  VxImage copy;
  copy.BoxGaussianBlurFrom(src, 0.0f, 3);
  EXPECT_TRUE(SameImage(copy, src));
}

TEST(VxImageGuided, ConstantStaysAndEdgesSurviveSmallEps) {
  VxImage flat(13, 9, 2), out;
  FillImage(flat, [](int p, int, int) { return p == 0 ? 0.4f : 0.8f; });
  out.GuidedFilterFrom(flat, 2, 0.01f);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_NEAR(Px(out, p, x, y), p == 0 ? 0.4f : 0.8f, 1e-6f);
  // A step edge with a tiny eps is its own best linear model: it stays a step. A large eps
  // smooths it like a box mean.
  VxImage step(16, 6, 1), sharp, soft;
  FillImage(step, [](int, int x, int) { return x < 8 ? 0.0f : 1.0f; });
  sharp.GuidedFilterFrom(step, 2, 1e-6f);
  soft.GuidedFilterFrom(step, 2, 100.0f);
  for (int x = 0; x < 16; ++x) {
    EXPECT_NEAR(Px(sharp, 0, x, 3), x < 8 ? 0.0f : 1.0f, 1e-3f) << x;
  }
  EXPECT_GT(Px(soft, 0, 7, 3), 0.2f);
  EXPECT_LT(Px(soft, 0, 8, 3), 0.8f);
}

}  // namespace
