/*
 * Checks the image filters and the one-dimensional kernel record against brute-force references
 * written here: separable convolution, min and max windows, erosion and dilation, box, box-pass
 * Gaussian, guided, recursive and high-pass filters. RefConvolve and RefWindow recompute each
 * output pixel directly, and most tests compare exactly, so the references add in the filters' own
 * order. A table of named operations, with the frame each reads, the planes it writes and which
 * image's planes its loop follows, drives the tests for in-place overlap, mismatched shapes and
 * larger sources. Destinations are often prefilled with -7 so a refused call can be seen to have
 * written nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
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

// Each case lists the exact taps expected. The Gaussian rows sum to one, e.g. 0.2740686 * 2 +
// 0.4518628 = 1.0, so they are checked to 1e-7 rather than bit for bit.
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
    // Arguments are the Gaussian flag, the radius and the sigma; the plain kernel ignores the
    // sigma.
    const Kernel1D k(c.gaussian, c.radius, c.sigma);
    // The tap count is 2 * radius + 1: radius 2 gives 5 taps, radius 0 gives 1.
    ASSERT_EQ(k.size, int(c.taps.size()));
    EXPECT_EQ(k.radius, c.radius);
    EXPECT_EQ(k.sigma, c.sigma);
    EXPECT_TRUE(k.owns);
    for (int i = 0; i < k.size; ++i) EXPECT_NEAR(k.values[i], c.taps[i], 1e-7f) << i;
  }
}

// A wrapped kernel borrows the caller's array, and a move hands ownership on, so at most one
// record releases a given tap array.
TEST(Kernel1D, WrapsAndMovesWithoutDoubleRelease) {
  float taps[3] = {0.2f, 0.6f, 0.2f};
  {
    Kernel1D wrapped(taps, 1);
    EXPECT_EQ(wrapped.values, taps);
    EXPECT_FALSE(wrapped.owns);
    EXPECT_EQ(wrapped.sigma, 0);
    EXPECT_EQ(wrapped.size, 3);
  }
  // Still readable once the wrapping record is destroyed, so that record did not free memory it
  // never owned.
  EXPECT_EQ(taps[1], 0.6f);  // the caller's taps survive the record
  Kernel1D a(true, 2, 1);
  const float* values = a.values;
  Kernel1D b(std::move(a));
  EXPECT_EQ(b.values, values);
  EXPECT_TRUE(b.owns);
  // The moved-from record is left null and not owning, so its destructor has nothing to release.
  EXPECT_EQ(a.values, nullptr);
  EXPECT_FALSE(a.owns);
  Kernel1D c(false, 1, 0);
  // Move assignment must free c's own three taps and take b's without freeing them twice.
  c = std::move(b);  // c's own taps are released, b's pass over
  EXPECT_EQ(c.values, values);
  EXPECT_FALSE(b.owns);
}

// Each radius here leaves no valid int tap count; the constructor throws the kernel size status
// instead of building anything.
TEST(Kernel1D, RefusesARadiusWithoutATapCount) {
  // A negative radius, or one whose 2r + 1 taps would not fit an int.
  float taps[3] = {0.25f, 0.5f, 0.25f};
  // Lambdas keep each construction inside the try below. INT32_MAX / 2 + 1 is 1073741824, whose 2r
  // + 1 = 2147483649 exceeds INT32_MAX.
  const std::function<void()> cases[] = {
      [] { Kernel1D k(true, -1, 1); },
      [] { Kernel1D k(false, INT32_MAX, 0); },
      [] { Kernel1D k(true, INT32_MAX / 2 + 1, 1); },
      [&] { Kernel1D k(taps, -1); },
      [&] { Kernel1D k(taps, INT32_MAX / 2 + 1); },
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    try {
      cases[i]();
      ADD_FAILURE() << "no exception";
    } catch (IppStatus st) {
      EXPECT_EQ(st, kStsKernelSizeErr);
    }
  }
}

// Row sums with replicated edges rounded to float, then column sums, both in tap order.
float RefConvolve(const VxImage& src, int p, int x, int y, const Kernel1D& k,
                  bool clamp = true, int margin = 0) {
  // With clamp on, coordinates are replicated to the nearest edge pixel; with it off, margin
  // shifts the read into a padded source so the frame supplies the neighbours.
  auto at = [&](int sx, int sy) {
    if (clamp) {
      sx = std::clamp(sx, 0, src.width - 1);
      sy = std::clamp(sy, 0, src.height - 1);
    }
    return Px(src, p, sx + margin, sy + margin);
  };
  // The sums start from the first tap's product, not from zero plus that product, so the float
  // rounding follows the same order and the exact comparisons hold.
  const int r = k.radius;
  float col = 0.0f;
  for (int j = 0; j < k.size; ++j) {
    float row = k.values[0] * at(x - r, y + j - r);
    for (int i = 1; i < k.size; ++i) row = row + k.values[i] * at(x + i - r, y + j - r);
    // The row sum is rounded to float before it is weighted in the column sum, matching a
    // horizontal pass followed by a vertical one.
    col = j == 0 ? k.values[0] * row : col + k.values[j] * row;
  }
  return col;
}

// A 1x1 image makes every neighbour the single pixel; the larger sizes exercise edges and
// interiors. The seed varies with the width so each size gets different data.
TEST(VxImageConvolve, SeparableMatchesBruteForceWithReplicatedEdges) {
  for (int radius : {0, 1, 3}) {
    for (ImageSize sz : {ImageSize{1, 1}, ImageSize{5, 3}, ImageSize{17, 9}, ImageSize{64, 20}}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " " << sz.width << "x"
                                      << sz.height);
      // dst starts empty; the convolution sizes it from the source and gives it the source's two
      // planes.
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

// A 9x6 destination over a 14x10 source must equal filtering the 9x6 corner view alone, so source
// pixels beyond the destination's size never enter the result.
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

// A normalized Gaussian of radius 4 leaves a constant 0.3 unchanged everywhere, edges included, up
// to float rounding of 2e-7.
TEST(VxImageConvolve, ConstantStaysConstantUpToTheEdges) {
  VxImage src(23, 11, 1), dst;
  FillImage(src, [](int, int, int) { return 0.3f; });
  dst.ConvolveSeparable(src, Kernel1D(true, 4, 2));
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 23; ++x) ASSERT_NEAR(Px(dst, 0, x, y), 0.3f, 2e-7f) << x << "," << y;
}

// The padded source is 26x13; removing a margin of 3 from each side gives the 20x7 output asserted
// below.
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

// a = (k - 1) / 2 places the window: k = 5 spans -2..+2, while an even k = 4 gives a = 1 and spans
// -1..+2, one more pixel after than before.
float RefWindow(const VxImage& src, int p, int x, int y, int k, bool isMax, int margin = 0,
                bool clamp = true) {
  const int a = (k - 1) / 2;
  float best = isMax ? -INFINITY : INFINITY;
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) {
      int sx = x + i - a, sy = y + j - a;
      if (clamp) {
        // Clamping is to the interior, the source size minus 2 * margin, then shifted by margin;
        // without clamp the frame is read as is.
        sx = std::clamp(sx, 0, src.width - 2 * margin - 1);
        sy = std::clamp(sy, 0, src.height - 2 * margin - 1);
      }
      const float v = Px(src, p, sx + margin, sy + margin);
      best = isMax ? std::max(best, v) : std::min(best, v);
    }
  return best;
}

// Radius 0 must copy the source exactly; radius 2 means a 5x5 window, hence 5 in the reference
// calls. All three planes are checked.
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

// Odd and even masks of ones; k = 1 is a single-pixel window and must reproduce the source.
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

// The framed parent is 18x11 and the inner view 16x9 with a one-pixel frame. The form without a
// border reads that frame from memory and writes plane 0 only.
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
        // Planes 1 and 2 keep their -7 fill, showing that only plane 0 is written.
        ASSERT_EQ(Px(dst, 1, x, y), -7.0f);
        ASSERT_EQ(Px(dst, 2, x, y), -7.0f);
      }
  }
}

// An all-zero mask is refused as a bad argument and k = 0 is refused too; in both cases the
// destination must keep its -7 fill.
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
  // Makes the kit's allocations fail past the given count so the erosion's set-up meets a failed
  // allocation, which surfaces as a memory error; -1 then restores normal allocation for later
  // tests.
  KitFailAllocationsAfter(1);
  EXPECT_THROW(dst.ErodeFrom(src, ones.data(), 3, true), NO_MEMORY_ERROR);
  KitFailAllocationsAfter(-1);
}

// Mode 1 treats outside pixels as the constant v over an all-zero image. At corner (0, 0) a 3x3
// window has row -1 (3 pixels) and column -1 in rows 0 and 1 (2 pixels) outside: 5 * v / 9.
TEST(VxImageBox, BorderModes) {
  const float v = 0.9f;
  VxImage zeros(6, 5, 2);
  FillImage(zeros, [](int, int, int) { return 0.0f; });
  VxImage c1, c1d;
  c1.BoxFilterBorderFrom(zeros, 1, 1, v, false);
  // With its last flag set the result is the flagged-off result divided by 9 once more, as the
  // loop below checks.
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
  // The inner view is 8x5 at offset (2, 2). Its window at (x, y) spans framed (x + i, y + j) for
  // i, j in 0..4, because the offset of 2 cancels the radius of 2.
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
  // Mode 3 replicates edges, so the border value 123 has no effect and the result equals
  // BoxFilterFrom.
  m3.BoxFilterBorderFrom(framed, 2, 3, 123.0f, false);
  plain.BoxFilterFrom(framed, 2);
  EXPECT_TRUE(SameImage(m3, plain));
}

// Each unknown mode must throw before dst is sized, which is why a default-constructed destination
// is still empty afterwards.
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

// Each plan is the box radii its passes apply in order; sigma 1.4 with 3 passes gives radii 1, 1,
// 1. Later passes run in place on want, as the blur itself would.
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
  // Sigma 0 plans three radius-0 passes, which must leave an exact copy.
  VxImage copy;
  copy.BoxGaussianBlurFrom(src, 0.0f, 3);
  EXPECT_TRUE(SameImage(copy, src));
}

// A constant guide gives zero variance, so the output is the input mean, 0.4 and 0.8 per plane.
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
  // A step from 0 to 1 at column 8; row 3 is checked across all columns.
  FillImage(step, [](int, int x, int) { return x < 8 ? 0.0f : 1.0f; });
  sharp.GuidedFilterFrom(step, 2, 1e-6f);
  soft.GuidedFilterFrom(step, 2, 100.0f);
  for (int x = 0; x < 16; ++x) {
    EXPECT_NEAR(Px(sharp, 0, x, 3), x < 8 ? 0.0f : 1.0f, 1e-3f) << x;
  }
  // With eps 100 the edge pixels on both sides move toward each other, as a box mean would move
  // them.
  EXPECT_GT(Px(soft, 0, 7, 3), 0.2f);
  EXPECT_LT(Px(soft, 0, 8, 3), 0.8f);
}

}  // namespace

// ---- In place, overlapping views, mismatched shapes and parameters ----

namespace {

using Op = std::function<void(VxImage& dst, const VxImage& src)>;

// Which planes a filter's loop runs over.
enum class Loop {
  kDestination,  // the destination's: the source needs as many
  kSource,       // the source's: the destination needs as many
  kPlaneZero,    // plane 0 only
  kEqual,        // both: the counts must match
};

// One row of the family table: the operation and what the generic tests need to know about it.
struct NamedOp {
  const char* name;
  Op run;
  int frame;   // pixels read around the region from memory
  int planes;  // planes written (of two)
  Loop loop;
};

// Sixteen ones cover every square mask used with it, up to 4x4.
const unsigned char kOnes[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Every filter of the family, as dst <- src.
std::vector<NamedOp> FamilyOps() {
  using L = Loop;
  // The in-memory morphology ops have frame 1 for k = 3 and frame 2 for k = 4, because the even
  // window reaches two pixels past each pixel; they write plane 0 only.
  return {
      {"min r=1", [](VxImage& d, const VxImage& s) { d.MinFilterFrom(s, 1); }, 0, 2,
       L::kDestination},
      {"max r=2", [](VxImage& d, const VxImage& s) { d.MaxFilterFrom(s, 2); }, 0, 2,
       L::kDestination},
      {"erode k=3", [](VxImage& d, const VxImage& s) { d.ErodeFrom(s, kOnes, 3, true); }, 0, 2,
       L::kDestination},
      {"dilate k=4", [](VxImage& d, const VxImage& s) { d.DilateFrom(s, kOnes, 4, true); }, 0, 2,
       L::kDestination},
      {"erode k=3 in memory",
       [](VxImage& d, const VxImage& s) { d.ErodeFrom(s, kOnes, 3, false); }, 1, 1,
       L::kPlaneZero},
      {"dilate k=4 in memory",
       [](VxImage& d, const VxImage& s) { d.DilateFrom(s, kOnes, 4, false); }, 2, 1,
       L::kPlaneZero},
      {"box r=2", [](VxImage& d, const VxImage& s) { d.BoxFilterFrom(s, 2); }, 0, 2, L::kSource},
      {"box constant border",
       [](VxImage& d, const VxImage& s) { d.BoxFilterBorderFrom(s, 1, 1, 0.5f, true); }, 0, 2,
       L::kSource},
      {"box border in memory",
       [](VxImage& d, const VxImage& s) { d.BoxFilterBorderFrom(s, 2, 2, 0.0f, false); }, 2, 2,
       L::kSource},
      {"box gaussian", [](VxImage& d, const VxImage& s) { d.BoxGaussianBlurFrom(s, 1.4f, 3); }, 0,
       2, L::kSource},
      {"convolve",
       [](VxImage& d, const VxImage& s) { d.ConvolveSeparable(s, Kernel1D(true, 2, 1)); }, 0, 2,
       L::kDestination},
      {"guided", [](VxImage& d, const VxImage& s) { d.GuidedFilterFrom(s, 1, 0.01f); }, 0, 2,
       L::kDestination},
      {"recursive", [](VxImage& d, const VxImage& s) { RecursiveGaussianBlur(d, s, 2.0); }, 0, 2,
       L::kDestination},
      {"high pass", [](VxImage& d, const VxImage& s) { d.HighPassFrom(s, 1.5f); }, 0, 2,
       L::kEqual},
  };
}

// The first `planes` planes of a and b hold the same bits over the same size.
bool SamePixels(const VxImage& a, const VxImage& b, int planes) {
  // Size must match exactly; only the first planes are compared, because ops that write plane 0
  // alone leave the rest undefined.
  if (a.width != b.width || a.height != b.height) return false;
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        if (!SameBits(Px(a, p, x, y), Px(b, p, x, y))) return false;
  return true;
}

}  // namespace

// A 0 among 9s (or 9 among 0s for max) at (1, 1) with radius 1 must cover exactly columns and rows
// 0..2; reading an already-written row would spread it to row or column 3.
TEST(VxImageInPlace, AnIsolatedExtremeCoversItsOwnWindowOnly) {
  // A 0 at (1, 1) among 9s: filtering in place must not read rows it has already written.
  VxImage img(6, 6, 1);
  for (bool isMax : {false, true}) {
    SCOPED_TRACE(isMax);
    const float bg = isMax ? 0.0f : 9.0f, spot = isMax ? 9.0f : 0.0f;
    FillImage(img, [&](int, int x, int y) { return x == 1 && y == 1 ? spot : bg; });
    if (isMax)
      img.MaxFilterFrom(img, 1);
    else
      img.MinFilterFrom(img, 1);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        ASSERT_EQ(Px(img, 0, x, y), x <= 2 && y <= 2 ? spot : bg) << x << "," << y;
  }
}

// Parent images are padded by 4 so every shifted view and its 2-pixel frame stay inside; each
// arrangement overlaps destination and source differently.
TEST(VxImageInPlace, EveryFilterGivesTheOutOfPlaceBitsWhateverTheOverlap) {
  // The destination is the source itself or a view shifted against it; or, with planes
  // wrapped over one buffer, the destination's first plane is the source's second.
  const int w = 13, h = 9, pad = 4, frame = 2;
  struct Arrangement {
    const char* name;
    int sx, sy, dx, dy;
  } arrangements[] = {{"same image", pad, pad, pad, pad},
                      {"destination down-right", pad - 1, pad - 1, pad, pad},
                      {"destination up-left", pad, pad, pad - 1, pad - 1},
                      {"one row down", pad, pad, pad, pad + 1},
                      {"one column left", pad, pad, pad - 1, pad}};
  for (const NamedOp& op : FamilyOps()) {
    for (const Arrangement& a : arrangements) {
      SCOPED_TRACE(testing::Message() << op.name << ", " << a.name);
      VxImage parent(w + 2 * pad, h + 2 * pad, 2);
      FillRandom(parent, 41u);
      // The reference reads an owned copy of the source and its frame.
      VxImage framed, want;
      // The reference input is an owned copy of the source plus its frame, so it shares no memory
      // with the destination.
      framed.CopyFrom(parent.GetRoi(a.sx - frame, a.sy - frame, w + 2 * frame, h + 2 * frame));
      op.run(want, framed.GetRoi(frame, frame, w, h));
      const VxImage src = parent.GetRoi(a.sx, a.sy, w, h);
      VxImage dst = parent.GetRoi(a.dx, a.dy, w, h);
      op.run(dst, src);
      EXPECT_TRUE(SamePixels(dst, want, op.planes));
    }
    // Ops that read a frame are skipped for the wrapped buffer below, which has no pixels around
    // its planes.
    if (op.frame > 0) continue;  // wrapped planes have no frame around them
    SCOPED_TRACE(testing::Message() << op.name << ", planes shifted by one");
    std::vector<float> buffer(size_t(w) * h * 3);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    for (float& v : buffer) v = dist(rng);
    // Three planes back to back: src covers planes 0 and 1, dst starts one plane later, so dst's
    // plane 0 is src's plane 1 and writing it changes the source.
    VxImage src(buffer.data(), ImageSize{w, h}, 2), dst(buffer.data() + w * h, ImageSize{w, h}, 2);
    VxImage copy, want;
    // The source is copied before the overlapping run so the reference sees the original pixels.
    copy.CopyFrom(src);
    op.run(want, copy);
    op.run(dst, src);
    EXPECT_TRUE(SamePixels(dst, want, 2));
  }
}

// Each op is paired with shapes whose source cannot supply the destination; only combinations that
// should fail are run, and they must throw the size status before writing.
TEST(VxImageShapes, SourcesThatDoNotCoverTheDestinationAreRefusedBeforeAnyWrite) {
  struct Shape {
    int w, h, planes;
  };
  struct Case {
    Shape dst, src;
  } cases[] = {
      {{4, 3, 1}, {4, 3, 3}},      // fewer destination planes than the box loops read
      {{4, 3, 3}, {4, 3, 1}},      // more destination planes than the source has
      {{400, 300, 1}, {4, 3, 1}},  // a destination far larger than the source
      {{5, 3, 1}, {4, 3, 1}},      // one column more
      {{4, 4, 2}, {4, 3, 2}},      // one row more
  };
  for (const NamedOp& op : FamilyOps()) {
    for (const Case& c : cases) {
      // The source must be at least as wide and tall as the destination; a larger one is allowed.
      const bool fits = c.src.w >= c.dst.w && c.src.h >= c.dst.h;
      // Plane rules follow Loop: plane 0 fits always; a source loop needs the destination to have
      // at least as many planes; a destination loop needs the source to; equal needs the same
      // count.
      const bool planesFit = op.loop == Loop::kPlaneZero ||
                             (op.loop == Loop::kSource && c.dst.planes >= c.src.planes) ||
                             (op.loop == Loop::kDestination && c.src.planes >= c.dst.planes) ||
                             (op.loop == Loop::kEqual && c.src.planes == c.dst.planes);
      if (fits && planesFit) continue;
      SCOPED_TRACE(testing::Message() << op.name << ": " << c.dst.w << "x" << c.dst.h << "x"
                                      << c.dst.planes << " from " << c.src.w << "x" << c.src.h
                                      << "x" << c.src.planes);
      VxImage src(c.src.w, c.src.h, c.src.planes), dst(c.dst.w, c.dst.h, c.dst.planes);
      FillRandom(src, 3u);
      FillImage(dst, [](int, int, int) { return -7.0f; });
      try {
        op.run(dst, src);
        ADD_FAILURE() << "no exception";
      } catch (IppStatus st) {
        EXPECT_EQ(st, kStsSizeErr);
      }
      for (int p = 0; p < dst.planes; ++p)
        for (int y = 0; y < dst.height; ++y)
          for (int x = 0; x < dst.width; ++x) ASSERT_EQ(Px(dst, p, x, y), -7.0f);
    }
  }
}

// An 11x7 destination over a 20x14 source must equal the run over the 11x7 corner; frame-reading
// ops and the guided filter are left out, as the comment below says.
TEST(VxImageShapes, ALargerSourceIsReadOverTheDestinationsSize) {
  VxImage src(20, 14, 2);
  FillRandom(src, 8u);
  const VxImage corner = src.GetRoi(0, 0, 11, 7);
  for (const NamedOp& op : FamilyOps()) {
    // The guided filter's boxes run over all of I; the others see only the corner.
    if (op.frame > 0 || std::string(op.name) == "guided") continue;
    SCOPED_TRACE(op.name);
    VxImage dst(11, 7, 2), want;
    op.run(dst, src);
    op.run(want, corner);
    EXPECT_TRUE(SamePixels(dst, want, op.planes));
  }
}

// An all-zero 3x3 mask is refused with and without a border, and the destination keeps its -7
// fill.
TEST(VxImageMorphology, AnEmptyMaskThrowsWithAndWithoutBorder) {
  VxImage framed(10, 9, 1);
  FillRandom(framed, 2u);
  const VxImage src = framed.GetInnerRoi(1);
  const unsigned char zeros[9] = {};
  for (bool border : {false, true})
    for (bool isMax : {false, true}) {
      SCOPED_TRACE(testing::Message() << "border " << border << " max " << isMax);
      VxImage dst(src.width, src.height, 1);
      FillImage(dst, [](int, int, int) { return -7.0f; });
      try {
        if (isMax)
          dst.DilateFrom(src, zeros, 3, border);
        else
          dst.ErodeFrom(src, zeros, 3, border);
        ADD_FAILURE() << "no exception";
      } catch (IppStatus st) {
        EXPECT_EQ(st, kStsBadArgErr);
      }
      for (int y = 0; y < dst.height; ++y)
        for (int x = 0; x < dst.width; ++x) ASSERT_EQ(Px(dst, 0, x, y), -7.0f);
    }
}

// Each invalid window or pass count has its own status. For r = INT32_MAX the side 2r + 1 passes
// int; a margin of 4 on a 7-row source leaves 7 - 8 rows, so no interior.
TEST(VxImageParameters, WindowsAndPassesThatCannotBeAreRefusedWithTheirOwnStatus) {
  VxImage src(9, 7, 1);
  FillRandom(src, 5u);
  struct Case {
    const char* name;
    std::function<void(VxImage&)> run;
    IppStatus status;
  } cases[] = {
      {"min r=-1", [&](VxImage& d) { d.MinFilterFrom(src, -1); }, kStsMaskSizeErr},
      {"max r=INT_MAX", [&](VxImage& d) { d.MaxFilterFrom(src, INT32_MAX); }, kStsMaskSizeErr},
      {"box r=-1", [&](VxImage& d) { d.BoxFilterFrom(src, -1); }, kStsMaskSizeErr},
      {"box border r=-3", [&](VxImage& d) { d.BoxFilterBorderFrom(src, -3, 3, 0.0f, false); },
       kStsMaskSizeErr},
      {"guided r=-1", [&](VxImage& d) { d.GuidedFilterFrom(src, -1, 0.1f); }, kStsMaskSizeErr},
      {"erode k=0", [&](VxImage& d) { d.ErodeFrom(src, kOnes, 0, false); }, kStsMaskSizeErr},
      {"dilate k=-2", [&](VxImage& d) { d.DilateFrom(src, kOnes, -2, true); }, kStsMaskSizeErr},
      {"box gaussian n=0", [&](VxImage& d) { d.BoxGaussianBlurFrom(src, 2.0f, 0); }, kStsBadArgErr},
      {"box gaussian n=-3", [&](VxImage& d) { d.BoxGaussianBlurFrom(src, 2.0f, -3); },
       kStsBadArgErr},
      {"box gaussian sigma NaN", [&](VxImage& d) { d.BoxGaussianBlurFrom(src, NAN, 3); },
       kStsBadArgErr},
      {"box gaussian sigma inf", [&](VxImage& d) { d.BoxGaussianBlurFrom(src, INFINITY, 3); },
       kStsBadArgErr},
      {"box gaussian sigma -inf", [&](VxImage& d) { d.BoxGaussianBlurFrom(src, -INFINITY, 3); },
       kStsBadArgErr},
      // Box sides past int: sigma squared overflows float, or the ideal width passes 2^31.
      {"box gaussian sigma 1e20", [&](VxImage& d) { d.BoxGaussianBlurFrom(src, 1e20f, 3); },
       kStsMaskSizeErr},
      {"box gaussian sigma 1e10", [&](VxImage& d) { d.BoxGaussianBlurFrom(src, 1e10f, 3); },
       kStsMaskSizeErr},
      {"recursive sigma inf", [&](VxImage& d) { RecursiveGaussianBlur(d, src, INFINITY); },
       kStsBadArgErr},
      // Past about 5e10 the double-precision gain rounds to zero or below.
      {"recursive sigma 1e12", [&](VxImage& d) { RecursiveGaussianBlur(d, src, 1e12); },
       kStsBadArgErr},
      {"recursive sigma 1e20", [&](VxImage& d) { RecursiveGaussianBlur(d, src, 1e20); },
       kStsBadArgErr},
      // Margins whose frame would not leave an interior, also where 2 * margin leaves int.
      {"padded margin INT_MAX",
       [&](VxImage& d) { d.ConvolveSeparablePadded(src, Kernel1D(true, 1, 1), INT32_MAX); },
       kStsSizeErr},
      {"padded margin 2^30",
       [&](VxImage& d) { d.ConvolveSeparablePadded(src, Kernel1D(true, 1, 1), 1 << 30); },
       kStsSizeErr},
      {"padded margin past half the height",
       [&](VxImage& d) { d.ConvolveSeparablePadded(src, Kernel1D(true, 1, 1), 4); },
       kStsSizeErr},
      {"padded margin -1",
       [&](VxImage& d) { d.ConvolveSeparablePadded(src, Kernel1D(true, 1, 1), -1); },
       kStsSizeErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty destination stays empty; one with planes keeps its pixels.
    VxImage empty, dst(9, 7, 1);
    FillImage(dst, [](int, int, int) { return -7.0f; });
    for (VxImage* d : {&empty, &dst}) {
      try {
        c.run(*d);
        ADD_FAILURE() << "no exception";
      } catch (IppStatus st) {
        EXPECT_EQ(st, c.status);
      }
    }
    EXPECT_TRUE(empty.IsEmpty());
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(Px(dst, 0, x, y), -7.0f);
  }
}

// A margin, or a border-less morphology or box, reads pixels before or after the region; an owned
// or wrapped image has none there, so the call must throw the size status.
TEST(VxImageFrames, PathsReadingAroundTheRegionRefuseAnOwnedOrWrappedSource) {
  // Such a source has nothing before its first pixel; a view's frame is its parent's.
  const int w = 12, h = 9;
  struct Case {
    const char* name;
    std::function<void(VxImage&, const VxImage&)> run;
  } cases[] = {
      {"erode k=3 in memory",
       [](VxImage& d, const VxImage& s) { d.ErodeFrom(s, kOnes, 3, false); }},
      {"dilate k=2 in memory (reads after only)",
       [](VxImage& d, const VxImage& s) { d.DilateFrom(s, kOnes, 2, false); }},
      {"box border in memory",
       [](VxImage& d, const VxImage& s) { d.BoxFilterBorderFrom(s, 1, 2, 0.0f, false); }},
      {"padded convolution, margin below the radius",
       [](VxImage& d, const VxImage& s) { d.ConvolveSeparablePadded(s, Kernel1D(true, 2, 1), 1); }},
  };
  VxImage owned(w, h, 1);
  FillRandom(owned, 2u);
  std::vector<float> buffer(size_t(w) * h, 0.5f);
  const VxImage wrapped(buffer.data(), ImageSize{w, h}, 1);
  for (const Case& c : cases) {
    // Both a freshly allocated owned image and a wrapped caller buffer are tried as sources.
    for (const VxImage* src : {static_cast<const VxImage*>(&owned), &wrapped}) {
      SCOPED_TRACE(testing::Message() << c.name << (src == &owned ? ", owned" : ", wrapped"));
      VxImage fresh, dst(w, h, 1);
      FillImage(dst, [](int, int, int) { return -7.0f; });
      for (VxImage* d : {&fresh, &dst}) {
        try {
          c.run(*d, *src);
          ADD_FAILURE() << "no exception";
        } catch (IppStatus st) {
          EXPECT_EQ(st, kStsSizeErr);
        }
      }
      EXPECT_TRUE(fresh.IsEmpty());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(Px(dst, 0, x, y), -7.0f);
    }
  }
}

// The box ops loop over the source's two planes; the destination's third plane must keep its -7
// fill through every pass.
TEST(VxImageShapes, BoxPassesLeaveAPlaneTheSourceLacksUntouched) {
  // The box loops run over the source's planes; the box-Gaussian's later passes and the
  // bordered box's division must not reach the destination's further plane.
  VxImage src(14, 10, 2);
  FillRandom(src, 13u);
  const std::function<void(VxImage&)> ops[] = {
      [&](VxImage& d) { d.BoxGaussianBlurFrom(src, 1.4f, 3); },
      [&](VxImage& d) { d.BoxFilterBorderFrom(src, 1, 1, 0.5f, true); },
      [&](VxImage& d) { d.BoxFilterFrom(src, 2); },
  };
  for (size_t i = 0; i < std::size(ops); ++i) {
    SCOPED_TRACE(i);
    VxImage want, dst(14, 10, 3);
    FillImage(dst, [](int, int, int) { return -7.0f; });
    ops[i](want);
    ops[i](dst);
    // The first two planes must equal a run into a fresh two-plane destination.
    EXPECT_TRUE(SamePixels(dst, want, 2));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 14; ++x) ASSERT_EQ(Px(dst, 2, x, y), -7.0f);
  }
}

// NaN, infinities, zero, negative and 1e30 sigmas are refused by both high-pass forms, which leave
// every pixel of both planes untouched.
TEST(VxImageParameters, HighPassRefusesSigmasItsBlurCannotTake) {
  VxImage src(12, 10, 2);
  FillRandom(src, 6u);
  for (float sigma : {NAN, INFINITY, -INFINITY, 0.0f, -1.0f, 1e30f}) {
    SCOPED_TRACE(sigma);
    VxImage hp(12, 10, 2), ps(12, 10, 2);
    FillImage(hp, [](int, int, int) { return -7.0f; });
    FillImage(ps, [](int, int, int) { return -7.0f; });
    EXPECT_THROW(hp.HighPassFrom(src, sigma), IppStatus);
    EXPECT_THROW(ps.HighPassFilterPs(src, sigma, 4), IppStatus);
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
          ASSERT_EQ(Px(hp, p, x, y), -7.0f);
          ASSERT_EQ(Px(ps, p, x, y), -7.0f);
        }
  }
}

// Sigma -2 and 2 must give bit-identical results.
TEST(VxImageParameters, TheBoxGaussianTakesANegativeSigmaAsItsMagnitude) {
  VxImage src(15, 11, 1), neg, pos;
  FillRandom(src, 9u);
  neg.BoxGaussianBlurFrom(src, -2.0f, 3);
  pos.BoxGaussianBlurFrom(src, 2.0f, 3);
  EXPECT_TRUE(SameImage(neg, pos));
}

TEST(VxImageLargeWindows, WindowsPastTheImageGiveTheWholeReach) {
  // Windows hundreds of times the image: with replicated edges the minimum and maximum are
  // the plane's own, and the box-pass Gaussian is its passes run one after another.
  VxImage src(64, 64, 2);
  FillRandom(src, 12u);
  VxImage mn, mx, er, di;
  mn.MinFilterFrom(src, 20000);
  mx.MaxFilterFrom(src, 20000);
  // A 301x301 mask of ones, far wider than the 64x64 image, so with replicated edges every window
  // covers the whole plane.
  const std::vector<unsigned char> ones(size_t(301) * 301, 1);
  er.ErodeFrom(src, ones.data(), 301, true);
  di.DilateFrom(src, ones.data(), 301, true);
  for (int p = 0; p < 2; ++p) {
    const std::vector<float> v = [&] {
      std::vector<float> all;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) all.push_back(Px(src, p, x, y));
      return all;
    }();
    // The expected value at every pixel is the plane's own minimum or maximum.
    const float lo = *std::min_element(v.begin(), v.end());
    const float hi = *std::max_element(v.begin(), v.end());
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        ASSERT_EQ(Px(mn, p, x, y), lo);
        ASSERT_EQ(Px(mx, p, x, y), hi);
        ASSERT_EQ(Px(er, p, x, y), lo);
        ASSERT_EQ(Px(di, p, x, y), hi);
      }
  }
  // sigma 2000, n 3: wl = 3999, q = 1.5 rounds to m = 2, sides 3999, 3999, 4001.
  VxImage got, want;
  got.BoxGaussianBlurFrom(src, 2000.0f, 3);
  want.BoxFilterFrom(src, 1999);
  want.BoxFilterFrom(want, 1999);
  want.BoxFilterFrom(want, 2000);
  EXPECT_TRUE(SameImage(got, want));
}

// Windows far past the image must still keep 0.625 within 1e-5, including the constant border,
// whose value matches the image.
TEST(VxImageLargeWindows, ConstantsStayConstantUnderAnyWindow) {
  // A box side near the largest int (sigma 1e9) still runs, in the image's time.
  VxImage flat(37, 23, 1);
  FillImage(flat, [](int, int, int) { return 0.625f; });
  struct Case {
    const char* name;
    std::function<void(VxImage&)> run;
  } cases[] = {
      {"box r=3000", [&](VxImage& d) { d.BoxFilterFrom(flat, 3000); }},
      {"box constant border r=5000",
       [&](VxImage& d) { d.BoxFilterBorderFrom(flat, 5000, 1, 0.625f, false); }},
      {"box gaussian sigma 1e9", [&](VxImage& d) { d.BoxGaussianBlurFrom(flat, 1e9f, 3); }},
      {"guided r=5000", [&](VxImage& d) { d.GuidedFilterFrom(flat, 5000, 0.01f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage dst;
    c.run(dst);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_NEAR(Px(dst, 0, x, y), 0.625f, 1e-5f) << x << "," << y;
  }
}

// The destination is 1200 wide over an 1100-wide source; both forms must refuse it with the size
// status even on the reduced path. Every seventh pixel is checked to keep the loop short.
TEST(VxImageShapes, HighPassRefusesALargerDestinationAlsoWhenItsBlurRunsReduced) {
  // Past sigma 4 on an image over 500 pixels a side the blur runs on a reduced copy and
  // resizes back, a path that accepts a larger destination; the detail step would then
  // read the source past its end.
  VxImage src(1100, 1000, 1);
  FillRandom(src, 4u);
  for (bool ps : {false, true}) {
    SCOPED_TRACE(ps);
    VxImage dst(1200, 1000, 1);
    FillImage(dst, [](int, int, int) { return -7.0f; });
    try {
      if (ps)
        dst.HighPassFilterPs(src, 10.0f, 4);
      else
        dst.HighPassFrom(src, 10.0f);
      ADD_FAILURE() << "no exception";
    } catch (IppStatus st) {
      EXPECT_EQ(st, kStsSizeErr);
    }
    for (int y = 0; y < 1000; y += 7)
      for (int x = 0; x < 1200; x += 7) ASSERT_EQ(Px(dst, 0, x, y), -7.0f);
  }
}
