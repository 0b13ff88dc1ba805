/*
 * Tests the VxImage colour operations: a 3 x 4 colour twist, RGB to L*a*b* and back, grey and
 * lightness extraction, a per-pixel colour difference from a reference, and the kStsSizeErr
 * refusals shared by all of them. Expected values are rebuilt in the test with the same float
 * grouping as the image code, so most checks compare bit patterns through SameBits rather than
 * with a tolerance. Each group checks the same things: how an empty destination takes its size and
 * plane count, that in-place calls match the From forms, that views are read and written through
 * their steps, and that pixels outside the written region keep a sentinel value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/vx_image.h"
#include "tests/support/lab_worked_values.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;
using testing_support::SameBits;

// Row k gives plane k as weights on planes 0 to 2 plus the offset in column 3. Rows 1 and 2 have
// weights that sum to zero with offset 0.5, so a grey pixel maps to 0.5 in both planes.
const float kTwist[3][4] = {{0.299f, 0.587f, 0.114f, 0.0f},
                            {-0.25f, 0.5f, -0.25f, 0.5f},
                            {0.5f, 0.0f, -0.5f, 0.5f}};

// Values run from 0 to 1 in steps of 1/18, and planes differ at the same pixel. For example, p = 1
// at (0, 0) gives 31 % 19 = 12, so 12/18.
float Pattern(int p, int x, int y) { return float((p * 31 + x * 7 + y * 3) % 19) / 18.0f; }

float At(const VxImage& img, int p, int x, int y) { return img.GetPixel(p, x, y); }

// The parentheses fix the order of the float additions. The SameBits checks against the image code
// depend on this order.
float TwistOf(int k, const VxImage& src, int x, int y) {
  return ((kTwist[k][0] * At(src, 0, x, y) + kTwist[k][1] * At(src, 1, x, y)) +
          kTwist[k][2] * At(src, 2, x, y)) +
         kTwist[k][3];
}

// ---------------------------------------------------------------- twist

TEST(VxImageColorTwist, EmptyDestinationFromFourPlanesLeavesPlaneThreeAlone) {
  // A source with four planes checks that only planes 0 to 2 are twisted.
  VxImage src(9, 4, 4);
  FillImage(src, Pattern);
  // An empty destination takes its width, height and all four planes from the source.
  VxImage fresh;
  fresh.ColorTwistFrom(src, kTwist);
  EXPECT_EQ(fresh.planes, 4);
  EXPECT_EQ(fresh.width, 9);
  EXPECT_EQ(fresh.height, 4);

  // A destination that already has four planes shows that plane 3 is not written.
  VxImage dst(9, 4, 4);
  // The sentinel -7 shows that the twist never writes plane 3.
  FillImage(dst, [](int, int, int) { return -7.0f; });
  dst.ColorTwistFrom(src, kTwist);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(SameBits(At(fresh, k, x, y), TwistOf(k, src, x, y)));
        EXPECT_TRUE(SameBits(At(dst, k, x, y), TwistOf(k, src, x, y)));
      }
      EXPECT_EQ(At(dst, 3, x, y), -7.0f);
    }
}

TEST(VxImageColorTwist, InPlaceFormsMatchOutOfPlace) {
  // The same pattern is twisted three ways: into a fresh image, from itself through the From form,
  // and through the in-place ColorTwist.
  VxImage src(21, 5, 3), expected, self(21, 5, 3), inPlace(21, 5, 3);
  FillImage(src, Pattern);
  FillImage(self, Pattern);
  FillImage(inPlace, Pattern);
  expected.ColorTwistFrom(src, kTwist);
  self.ColorTwistFrom(self, kTwist);
  inPlace.ColorTwist(kTwist);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 21; ++x) {
        EXPECT_TRUE(SameBits(At(self, k, x, y), At(expected, k, x, y)));
        EXPECT_TRUE(SameBits(At(inPlace, k, x, y), At(expected, k, x, y)));
      }
}

TEST(VxImageColorTwist, OwnedOnePlaneDestinationGrows) {
  VxImage src(10, 6, 3);
  FillImage(src, Pattern);
  VxImage dst(7, 4, 1);  // smaller than the source: its own size is the region
  // Keeping the plane 0 pointer shows that growing an owned image to three planes keeps its first
  // buffer in place.
  float* const plane0 = dst.data[0];
  dst.ColorTwistFrom(src, kTwist);
  ASSERT_EQ(dst.planes, 3);
  EXPECT_EQ(dst.storage, Owned);
  EXPECT_EQ(dst.data[0], plane0);
  EXPECT_EQ(dst.width, 7);
  // The added planes must use the same row step as plane 0.
  EXPECT_EQ(dst.steps[1], dst.steps[0]);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x) EXPECT_TRUE(SameBits(At(dst, k, x, y), TwistOf(k, src, x, y)));
}

TEST(VxImageColorTwist, RefusesToGrowAViewAndLeavesTheParentIntact) {
  VxImage src(6, 3, 3), parent(6, 3, 3);
  FillImage(src, Pattern);
  FillImage(parent, [](int p, int, int) { return float(p); });
  // GetPlane(1) gives a one-plane view into the parent. A view cannot gain planes, so the twist
  // must throw before it writes anything.
  VxImage alias = parent.GetPlane(1);
  EXPECT_THROW(alias.ColorTwistFrom(src, kTwist), IppStatus);
  EXPECT_EQ(alias.planes, 1);
  // Column 5 of row 2 is the parent's last pixel, and each plane there still holds its own index.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(At(parent, p, 5, 2), float(p));
}

TEST(VxImageColorTwist, AViewOfThreePlanesTakesAWiderSourceWithoutGrowing) {
  VxImage src(6, 3, 4), parent(6, 3, 3);
  FillImage(src, Pattern);
  // This view covers the whole parent and already has three planes, so the source's fourth plane
  // is ignored and nothing needs to grow.
  VxImage view = parent.GetRoi(0, 0, 6, 3);
  view.ColorTwistFrom(src, kTwist);
  EXPECT_EQ(view.planes, 3);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_TRUE(SameBits(At(parent, k, x, y), TwistOf(k, src, x, y)));
}

TEST(VxImageColorTwist, ViewsReadAndWriteThroughTheirSteps) {
  VxImage big(20, 8, 3);
  FillImage(big, Pattern);
  // The source is a 9 x 5 window at (3, 2) of a wider image, so its rows are 20 floats apart, not
  // 9.
  VxImage src = big.GetRoi(3, 2, 9, 5);
  VxImage out(30, 10, 3);
  FillImage(out, [](int, int, int) { return 5.0f; });
  VxImage window = out.GetRoi(1, 1, 9, 5);
  window.ColorTwistFrom(src, kTwist);
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x)
        EXPECT_TRUE(SameBits(At(out, k, x + 1, y + 1), TwistOf(k, big, x + 3, y + 2)));
    // Column 10 is the first column right of the window (1 + 9), and row 6 is the first row below
    // it (1 + 5). Both must keep the fill value 5.
    EXPECT_EQ(At(out, k, 10, 1), 5.0f);
    EXPECT_EQ(At(out, k, 1, 6), 5.0f);
  }
}

// ---------------------------------------------------------------- L*a*b*

TEST(VxImageLab, WorkedValues) {
  // Each worked case gives a name, an RGB triple, the expected L*a*b* triple and a tolerance, and
  // the cases lie side by side in one row.
  const auto& cases = testing_support::kLabWorkedValues;
  const int n = int(std::size(cases));
  VxImage src(n, 1, 3);
  FillImage(src, [&](int p, int x, int) { return cases[x].rgb[p]; });
  VxImage lab;
  lab.RgbToLabFrom(src);
  ASSERT_EQ(lab.planes, 3);
  for (int x = 0; x < n; ++x) {
    SCOPED_TRACE(cases[x].name);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(At(lab, k, x, 0), cases[x].lab[k], cases[x].tolerance);
  }

  VxImage back(2, 1, 3);
  // Pixel 0 is L = 100 with a = b = 0 (white), and pixel 1 is all zeros (black).
  FillImage(back, [](int p, int x, int) { return x == 0 && p == 0 ? 100.0f : 0.0f; });
  back.LabToRgb();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(At(back, k, 0, 0), 1.0f, 1e-4f);
    EXPECT_NEAR(At(back, k, 1, 0), 0.00262f, 1e-5f);  // pure cubes: black does not return to 0
  }
}

TEST(VxImageLab, InPlaceAndViewSourcesMatchTheFromForm) {
  VxImage big(40, 9, 3);
  FillImage(big, Pattern);
  VxImage src = big.GetRoi(5, 2, 19, 6);
  // The copy rebuilds the window pixel by pixel into an owned image. In-place conversion on its
  // own stride can then be compared with the From form on the view.
  VxImage expected, copy(19, 6, 3);
  expected.RgbToLabFrom(src);
  FillImage(copy, [&](int p, int x, int y) { return At(big, p, x + 5, y + 2); });
  copy.RgbToLab();
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 19; ++x) EXPECT_TRUE(SameBits(At(copy, k, x, y), At(expected, k, x, y)));
  VxImage rgb;
  // Lab to RGB is checked the same way: the From form into an empty image against the in-place
  // call on the same data.
  rgb.LabToRgbFrom(expected);
  expected.LabToRgb();
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 19; ++x) EXPECT_TRUE(SameBits(At(rgb, k, x, y), At(expected, k, x, y)));
}

TEST(VxImageLab, PackedTemporaryFailureThrowsAndLeavesDestination) {
  VxImage src(8, 3, 3), dst(8, 3, 3);
  FillImage(src, Pattern);
  FillImage(dst, [](int, int, int) { return 2.0f; });
  // With zero allocations allowed, the conversion's first allocation fails. Passing -1 afterwards
  // lifts the limit, so later tests are not affected.
  KitFailAllocationsAfter(0);
  EXPECT_THROW(dst.RgbToLabFrom(src), NO_MEMORY_ERROR);
  KitFailAllocationsAfter(-1);
  // The destination must still hold its fill value 2 after the failed allocation.
  EXPECT_EQ(At(dst, 1, 4, 2), 2.0f);
}

// ---------------------------------------------------------------- grey and lightness

TEST(VxImageGray, WeightedSumInBothOverloadsAndThroughAView) {
  const float w[3] = {0.299f, 0.587f, 0.114f};
  VxImage big(40, 7, 3);
  FillImage(big, Pattern);
  VxImage own(17, 5, 3);
  FillImage(own, [&](int p, int x, int y) { return At(big, p, x + 2, y + 1); });
  // An Owned source shares the destination's stride; a view of the wider image does not.
  VxImage fromOwn, fromArray, fromView;
  fromOwn.ToGrayFrom(own, w[0], w[1], w[2]);
  fromArray.ToGrayFrom(own, w);
  fromView.ToGrayFrom(big.GetRoi(2, 1, 17, 5), w);
  for (const VxImage* img : {&fromOwn, &fromArray, &fromView}) {
    ASSERT_EQ(img->planes, 1);
    ASSERT_EQ(img->width, 17);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 17; ++x) {
        // The sum is grouped as (r*w0 + g*w1) + b*w2, the order the bitwise check expects.
        const float want = (At(own, 0, x, y) * w[0] + At(own, 1, x, y) * w[1]) + At(own, 2, x, y) * w[2];
        ASSERT_TRUE(SameBits(At(*img, 0, x, y), want)) << x << "," << y;
      }
  }
}

// The row kernels write whole groups of four: a view's neighbours and the end of a wrapped
// buffer must still be safe (the sanitizer build catches a write past the buffer).
TEST(VxImageGray, ViewsAndWrappedBuffersKeepEveryOtherPixel) {
  using Op = std::function<void(VxImage&, const VxImage&)>;
  // Both operations read three planes and write one, so they share the row kernels that write in
  // groups of four.
  const Op ops[] = {[](VxImage& d, const VxImage& s) { d.ToGrayFrom(s, 0.2f, 0.3f, 0.5f); },
                    [](VxImage& d, const VxImage& s) { d.ExtractLFrom(s); }};
  for (const Op& op : ops) {
    // The rgb buffer holds three planes of 5 x 3 floats back to back with no padding. The grey
    // buffer starts at -1 so that any pixel left unwritten shows.
    std::vector<float> rgb(3 * 5 * 3), grey(5 * 3, -1.0f);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = float(i % 11) / 10.0f;
    // Wrapped images have no padding, so the last row of the grey buffer ends exactly at the end
    // of the vector.
    VxImage src(rgb.data(), ImageSize{5, 3}, 3), wrapped(grey.data(), ImageSize{5, 3}, 1);
    op(wrapped, src);
    VxImage expected;
    VxImage owned(5, 3, 3);
    // Index p*15 + y*5 + x follows the planar layout of the wrapped source.
    FillImage(owned, [&](int p, int x, int y) { return rgb[size_t(p) * 15 + y * 5 + x]; });
    op(expected, owned);
    // The 5 x 3 window at (1, 1) of a 12 x 5 canvas has neighbours on every side. Each of them
    // must keep -2.
    VxImage canvas(12, 5, 1);
    FillImage(canvas, [](int, int, int) { return -2.0f; });
    VxImage window = canvas.GetRoi(1, 1, 5, 3);
    op(window, src);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool inside = x >= 1 && x < 6 && y >= 1 && y < 4;
        if (inside) {
          EXPECT_TRUE(SameBits(At(canvas, 0, x, y), At(expected, 0, x - 1, y - 1)));
          EXPECT_TRUE(SameBits(grey[size_t(y - 1) * 5 + x - 1], At(expected, 0, x - 1, y - 1)));
        } else {
          EXPECT_EQ(At(canvas, 0, x, y), -2.0f) << x << "," << y;
        }
      }
  }
}

TEST(VxImageGray, LightnessOfGreyBlackAndWhite) {
  VxImage src(3, 1, 3);
  FillImage(src, [](int, int x, int) { return x == 0 ? 0.5f : x == 1 ? 0.0f : 1.0f; });
  VxImage l;
  l.ExtractLFrom(src);
  ASSERT_EQ(l.planes, 1);
  // Mid grey does not give 0.5 lightness on this 0 to 1 scale, while black gives exactly 0 and
  // white gives 1 within a few ulps.
  EXPECT_NEAR(At(l, 0, 0, 0), 0.53389f, 5e-6f);
  EXPECT_EQ(At(l, 0, 1, 0), 0.0f);
  EXPECT_NEAR(At(l, 0, 2, 0), 1.0f, 3e-7f);
}

// ---------------------------------------------------------------- colour difference

TEST(VxImageColorDifference, WorkedValues) {
  const float a = 0.11f * 30.0f, b = 0.11f * 40.0f;  // the hue of (30, 40), C = 5.5
  struct Case {
    const char* name;
    float ref[3];
    float pixel[3];
    float expected;
  } cases[] = {
      {"equal to the reference", {50, 30, 40}, {50, 30, 40}, 0.0f},
      {"lightness only, above", {50, 10, -20}, {57.5f, 10, -20}, 7.5f},
      {"lightness only, below", {50, 10, -20}, {42.5f, 10, -20}, 7.5f},
      {"chroma only", {50, 0, 0}, {50, 30, 40}, 15.384615f},
      {"hue only", {50, 30, 0}, {50, 0, 30}, 29.259650f},
      // Rounding makes da^2 + db^2 - dC^2 negative here: the result must not be NaN.
      {"same hue as the reference", {50, 30, 40}, {50, a, b}, 44.5f / (1.0f + 0.045f * 5.5f)},
  };
  // The three weights are all 1. The next test shows that they apply to hue, chroma and lightness
  // in that order.
  const float k[3] = {1, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage lab(5, 2, 3), diff;
    // Every pixel gets the same Lab triple, so each column of row 1 must give the same difference.
    FillImage(lab, [&](int p, int, int) { return c.pixel[p]; });
    diff.ColorDifferenceFrom(lab, c.ref, k);
    ASSERT_EQ(diff.planes, 1);
    EXPECT_EQ(diff.width, 5);
    EXPECT_EQ(diff.height, 2);
    // The tolerance grows with the expected value, so 15.38 allows about 3.3e-4.
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(At(diff, 0, x, 1), c.expected, 2e-5f * (1 + c.expected));
  }
}

TEST(VxImageColorDifference, WeightsReadHueFirstAndUseThePixelsChroma) {
  // dL = 10, C = 40 (C0 = 30) so dC = 10, dH = sqrt(900 + 1600 - 100).
  const float ref[3] = {50, 30, 0}, pixel[3] = {60, 0, 40};
  struct Case {
    const char* name;
    float k[3];
    float expected;
  } cases[] = {
      {"lightness alone", {0, 0, 1}, 10.0f},
      {"chroma alone", {0, 1, 0}, 10.0f / 2.8f},
      {"hue alone", {1, 0, 0}, std::sqrt(2400.0f) / 1.6f},
      {"doubled lightness", {0, 0, 2}, 20.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage lab(1, 1, 3), diff;
    FillImage(lab, [&](int p, int, int) { return pixel[p]; });
    diff.ColorDifferenceFrom(lab, ref, c.k);
    EXPECT_NEAR(At(diff, 0, 0, 0), c.expected, 1e-4f);
  }
}

TEST(VxImageColorDifference, InPlaceWritesPlaneZeroOnly) {
  // Weights that are not 1 make sure the in-place and From forms weight the terms the same way.
  const float ref[3] = {40, 12, -7}, k[3] = {0.5f, 1.5f, 1};
  VxImage lab(13, 4, 3), expected;
  // Planes 1 and 2 hold values that differ by plane, so the checks can show they survive the
  // in-place call.
  FillImage(lab, [](int p, int x, int y) { return p == 0 ? float(x * 7 + y) : float(x - 2 * y + p); });
  expected.ColorDifferenceFrom(lab, ref, k);
  // A one-plane destination smaller than the source keeps its 6 x 3 size as the region. Its pixels
  // must still equal the top-left of the full result.
  VxImage smaller(6, 3, 1);
  smaller.ColorDifferenceFrom(lab, ref, k);
  lab.ColorDifference(ref, k);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 13; ++x) {
      EXPECT_TRUE(SameBits(At(lab, 0, x, y), At(expected, 0, x, y)));
      EXPECT_EQ(At(lab, 1, x, y), float(x - 2 * y + 1));
      EXPECT_EQ(At(lab, 2, x, y), float(x - 2 * y + 2));
      if (x < 6 && y < 3) {
        EXPECT_TRUE(SameBits(At(smaller, 0, x, y), At(expected, 0, x, y)));
      }
    }
}

// ---------------------------------------------------------------- refusals

TEST(VxImageColorRefusals, TooFewPlanesOrMismatchedDestination) {
  using Call = std::function<void()>;
  // These fixtures cover a two-plane image, an empty one, a full RGB image, one a column narrower,
  // and a single plane. Each is sized to trip one size or plane rule.
  VxImage two(4, 4, 2), empty, rgb(4, 4, 3), small(3, 4, 3), onePlane(4, 4, 1);
  const float kRef[3] = {50, 0, 0}, kOnes[3] = {1, 1, 1};
  struct Case {
    const char* name;
    Call call;
  } cases[] = {
      {"twist from two planes", [&] { rgb.ColorTwistFrom(two, kTwist); }},
      {"twist in place on two planes", [&] { two.ColorTwist(kTwist); }},
      {"twist in place on an empty image", [&] { empty.ColorTwist(kTwist); }},
      {"twist into a larger destination", [&] { rgb.ColorTwistFrom(small, kTwist); }},
      {"Lab from two planes", [&] { rgb.RgbToLabFrom(two); }},
      {"Lab in place on two planes", [&] { two.RgbToLab(); }},
      {"Lab in place on an empty image", [&] { empty.RgbToLab(); }},
      {"Lab into a smaller destination", [&] { small.RgbToLabFrom(rgb); }},
      {"Lab into a larger destination", [&] { rgb.RgbToLabFrom(small); }},
      {"Lab into one plane", [&] { onePlane.RgbToLabFrom(rgb); }},
      {"RGB from two planes", [&] { rgb.LabToRgbFrom(two); }},
      {"RGB in place on two planes", [&] { two.LabToRgb(); }},
      {"RGB into a smaller destination", [&] { small.LabToRgbFrom(rgb); }},
      {"grey from two planes", [&] { onePlane.ToGrayFrom(two, 0.3f, 0.3f, 0.4f); }},
      {"grey into a larger destination", [&] { onePlane.ToGrayFrom(small, 0.3f, 0.3f, 0.4f); }},
      {"lightness from two planes", [&] { onePlane.ExtractLFrom(two); }},
      {"difference from two planes", [&] { onePlane.ColorDifferenceFrom(two, kRef, kOnes); }},
      {"difference into three planes", [&] { small.ColorDifferenceFrom(rgb, kRef, kOnes); }},
      {"difference into a larger plane", [&] { onePlane.ColorDifferenceFrom(small, kRef, kOnes); }},
      {"difference in place on two planes", [&] { two.ColorDifference(kRef, kOnes); }},
  };
  // The 0.25 fill on rgb shows that no refused call wrote into it, including those where rgb is
  // the destination.
  FillImage(rgb, [](int, int, int) { return 0.25f; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // StatusOf runs the call and gives back the IppStatus it throws. Every case must give
    // kStsSizeErr.
    EXPECT_EQ(testing_support::StatusOf(c.call), kStsSizeErr);
    EXPECT_EQ(At(rgb, 2, 3, 3), 0.25f);
  }
  // A refusal must not resize or reshape an image, so each image keeps its plane count.
  EXPECT_EQ(empty.planes, 0);
  EXPECT_EQ(two.planes, 2);
  EXPECT_EQ(small.planes, 3);
}

}  // namespace
