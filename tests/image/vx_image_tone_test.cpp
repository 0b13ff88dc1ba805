/*
 * Checks VxImage's tone operations against worked values: the sigmoid contrast and sigmoid curve
 * in their in-place and From forms, the table lookup ApplyLut and the piecewise-cubic
 * CubicLutFrom. Each test builds small images with Row or FillImage, runs one call and compares
 * samples bit for bit with SameBits or within a small tolerance. Further tests cover several
 * cases. One is views that must change only their own part of a parent buffer. Another is sources
 * with fewer planes than the destination. Refused operands must leave the destination as it was.
 * Allocation failures are forced through KitFailAllocationsAfter, whose count is reset to -1 after
 * each check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "image/vx_image.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;
using testing_support::SameBits;

// Infinite inputs show that the lookup lands on the table's ends instead of indexing with an
// unbounded value.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a one-row image as wide as v, with every plane holding the same samples v[x]; planes
// defaults to 1.
VxImage Row(const std::vector<float>& v, int planes = 1) {
  VxImage img(int32_t(v.size()), 1, planes);
  FillImage(img, [&](int, int x, int) { return v[size_t(x)]; });
  return img;
}

// Reads sample x of plane p from row 0, the only row that Row makes.
float At(const VxImage& img, int x, int p = 0) { return img.GetPixel(p, x, 0); }

using testing_support::SameImage;
using testing_support::StatusOf;

// Gives each sample a value from its plane, row and column. x + 24·y differs for every sample of a
// plane up to 24 wide, so a shifted or misplaced write shows. Values stay small: plane 1, row 19,
// column 23 gives (100 + 456 + 23) / 2400 ≈ 0.241.
float Pattern(int p, int x, int y) { return float(p * 100 + y * 24 + x) / 2400.0f; }

// One curve given both ways, so the From form on a fresh image can be compared with the in-place
// form on a copy of the input; want holds the expected output for each entry of in.
struct CurveCase {
  const char* name;
  void (*apply)(VxImage& dst, const VxImage& src);  // From form
  void (*inPlace)(VxImage& img);
  std::vector<float> in, want;
};

// The expected rows are symmetric about 0.5: 0.173105 + 0.826895 = 1 for contrast 5. The contrast
// -5 row maps 0.173105 back to 0.25, so the two signs undo each other. Gain 0 gives 0.5 for every
// input, and inputs -1 and 2 land on 0 and 1.
TEST(ToneCurves, WorkedValues) {
  const CurveCase cases[] = {
      {"contrast 5 steepens", [](VxImage& d, const VxImage& s) { d.SigmoidContrastFrom(s, 5.0f); },
       [](VxImage& i) { i.SigmoidContrast(5.0f); },
       {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, {0.0f, 0.173105f, 0.5f, 0.826895f, 1.0f}},
      {"contrast -5 flattens", [](VxImage& d, const VxImage& s) { d.SigmoidContrastFrom(s, -5.0f); },
       [](VxImage& i) { i.SigmoidContrast(-5.0f); },
       {0.0f, 0.25f, 0.173105f, 0.5f, 1.0f}, {0.0f, 0.318907f, 0.25f, 0.5f, 1.0f}},
      {"contrast 1", [](VxImage& d, const VxImage& s) { d.SigmoidContrastFrom(s, 1.0f); },
       [](VxImage& i) { i.SigmoidContrast(1.0f); }, {0.25f}, {0.246134f}},
      {"sigmoid gain 10 mid 0.5", [](VxImage& d, const VxImage& s) { d.SigmoidCurveFrom(s, 10.0f, 0.5f); },
       [](VxImage& i) { i.SigmoidCurve(10.0f, 0.5f); },
       {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, -1.0f, 2.0f}, {1.0e-6f, 0.070105f, 0.5f, 0.929895f, 0.999999f, 0.0f, 1.0f}},
      {"sigmoid gain 0", [](VxImage& d, const VxImage& s) { d.SigmoidCurveFrom(s, 0.0f, 0.3f); },
       [](VxImage& i) { i.SigmoidCurve(0.0f, 0.3f); }, {-3.0f, 0.0f, 0.7f, 5.0f}, {0.5f, 0.5f, 0.5f, 0.5f}},
  };
  for (const CurveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Three planes, so every pass must reach every plane.
    const VxImage src = Row(c.in, 3);
    // Left empty so that the From forms must size it from the source.
    VxImage from;
    c.apply(from, src);
    VxImage inPlace = Row(c.in, 3);
    c.inPlace(inPlace);
    // From an empty destination the result takes all three of the source's planes.
    ASSERT_EQ(from.planes, 3);
    for (int p = 0; p < 3; ++p)
      for (size_t x = 0; x < c.in.size(); ++x) {
        EXPECT_NEAR(At(from, int(x), p), c.want[x], 1.5e-6f) << "x=" << x << " p=" << p;
        // The in-place and From forms must agree to the bit, not only within the tolerance.
        EXPECT_TRUE(SameBits(At(inPlace, int(x), p), At(from, int(x), p))) << x;
      }
  }
}

TEST(ToneCurves, ContrastDeadZoneIsBitIdenticalAndBranchesAreInverse) {
  const std::vector<float> in = {-0.3f, 0.0f, 0.1234567f, 0.5f, 0.987654f, 1.0f, 1.7f};
  // Every strength from -0.5 to 0.5, including -0.0, is a dead zone. Both forms return each sample
  // unchanged bit for bit, even -0.3 and 1.7, which lie outside [0, 1].
  for (float s : {-0.5f, -0.25f, 0.0f, -0.0f, 0.3f, 0.5f}) {
    SCOPED_TRACE(s);
    VxImage img = Row(in);
    img.SigmoidContrast(s);
    VxImage copy;
    copy.SigmoidContrastFrom(img, s);
    for (size_t x = 0; x < in.size(); ++x) {
      EXPECT_TRUE(SameBits(At(img, int(x)), in[x]));
      EXPECT_TRUE(SameBits(At(copy, int(x)), in[x]));
    }
  }
  // Steepening by 3 and then flattening by 3 must bring 0.05 and 0.95 back to within 2e-6.
  VxImage img = Row({0.05f, 0.3f, 0.6f, 0.95f});
  img.SigmoidContrast(3.0f);
  img.SigmoidContrast(-3.0f);
  EXPECT_NEAR(At(img, 0), 0.05f, 2e-6f);
  EXPECT_NEAR(At(img, 3), 0.95f, 2e-6f);
  // Flattening beyond [0, 1] leaves the logistic's range: infinity or NaN, never a crash.
  VxImage out = Row({-2.0f, 3.0f});
  // With -3, the inputs -2 and 3 lie outside [0, 1], and the result only has to be non-finite.
  out.SigmoidContrast(-3.0f);
  EXPECT_FALSE(std::isfinite(At(out, 0)));
  EXPECT_FALSE(std::isfinite(At(out, 1)));
}

TEST(ToneCurves, SigmoidCurveOnAViewChangesOnlyTheView) {
  VxImage parent(6, 4, 1);
  FillImage(parent, [](int, int x, int y) { return 0.1f * float(x + y); });
  VxImage expected;
  {
    // The 3 x 2 view starts at column 1, row 1 of the 6 x 4 parent, so it covers columns 1..3 and
    // rows 1..2, which is what inside tests below.
    VxImage view = parent.GetRoi(1, 1, 3, 2);
    // Copied before the view changes, so expected is the curve applied to the original samples.
    expected.CopyFrom(view);
    expected.SigmoidCurve(10.0f, 0.5f);
    view.SigmoidCurve(10.0f, 0.5f);
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      // Inside the view, samples are looked up in expected at view coordinates; every other sample
      // must keep its fill 0.1 · (x + y) bit for bit.
      const float want = inside ? expected.GetPixel(0, x - 1, y - 1) : 0.1f * float(x + y);
      EXPECT_TRUE(SameBits(parent.GetPixel(0, x, y), want)) << x << "," << y;
    }
}

// The expected values fit an index equal to the input times 1023, truncated toward zero and
// clamped to 0..1023. For example, 0.5 · 1023 = 511.5 gives 511, 0.001 · 1023 = 1.023 gives 1,
// -0.0005 gives 0, and NaN lands on entry 0.
TEST(ApplyLut, IndexesTheTableAndNeverLeavesIt) {
  std::vector<float> table(1024);
  for (int k = 0; k < 1024; ++k) table[size_t(k)] = float(k);
  struct Case {
    float in;
    float want;
  } cases[] = {
      {0.0f, 0.0f},       {0.5f, 511.0f},     {1.0f, 1023.0f}, {-0.0005f, 0.0f},
      {0.001f, 1.0f},
      {1.5f, 1023.0f},    {-0.2f, 0.0f},      {kInf, 1023.0f}, {-kInf, 0.0f},
      {std::nanf(""), 0.0f}, {3e38f, 1023.0f}, {-3e38f, 0.0f},
  };
  std::vector<float> in;
  for (const Case& c : cases) in.push_back(c.in);
  // Two planes, so the second check shows that the lookup reaches every plane.
  VxImage img = Row(in, 2);
  img.ApplyLut(table.data(), 1024);
  for (size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(in[i]);
    EXPECT_EQ(At(img, int(i), 0), cases[i].want);
    EXPECT_EQ(At(img, int(i), 1), cases[i].want);  // every plane is looked up
  }
}

TEST(ApplyLut, LeavesSamplesBeyondTheWidthAlone) {
  // A wrapped 3 x 2 view into a 5-wide buffer: columns 3 and 4 are not the image's.
  std::vector<float> buffer(10, 0.5f);
  // Wraps the 10 floats of buffer as a 5 x 2 image; the 3-wide view keeps the 5-float row step, so
  // columns 3 and 4 sit between its rows.
  VxImage wide(buffer.data(), ImageSize{5, 2}, 1);
  VxImage view = wide.GetRoi(0, 0, 3, 2);
  // With two entries, 0.5 · 1 truncates to 0 and picks 10.0, while samples outside the view keep
  // 0.5.
  const float table[] = {10.0f, 20.0f};
  view.ApplyLut(table, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(buffer[size_t(y * 5 + x)], x < 3 ? 10.0f : 0.5f);
}

TEST(CubicLutFrom, InterpolatesInsideAndCopiesOutside) {
  const float levels4[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
  const float cube[] = {0.0f, 1.0f, 8.0f, 27.0f, 64.0f};  // x^3, reproduced by the cubic
  const float levels2[] = {0.0f, 1.0f};
  const float line[] = {0.0f, 2.0f};
  const float levels3[] = {0.0f, 1.0f, 2.0f};
  const float bent[] = {0.0f, 1.0f, 4.0f};
  struct Case {
    const char* name;
    const float* levels;
    const float* values;
    int n;
    float in, want;
  } cases[] = {
      {"two points: a line", levels2, line, 2, 0.25f, 0.5f},
      {"three points: the line through k and k + 1", levels3, bent, 3, 1.5f, 2.5f},
      {"first interval uses points 0..3", levels4, cube, 5, 0.5f, 0.125f},
      {"middle", levels4, cube, 5, 2.5f, 15.625f},
      {"last interval uses the last four", levels4, cube, 5, 3.5f, 42.875f},
      {"on a level", levels4, cube, 5, 2.0f, 8.0f},
      {"below the first level is copied", levels4, cube, 5, -1.0f, -1.0f},
      {"the last level is copied", levels4, cube, 5, 4.0f, 4.0f},
      {"above is copied", levels4, cube, 5, 9.0f, 9.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Five equal samples, so every output column is checked against the same expected value.
    VxImage src = Row({c.in, c.in, c.in, c.in, c.in});
    VxImage dst(5, 1, 1);
    dst.CubicLutFrom(src, c.levels, c.values, c.n);
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(At(dst, x), c.want, 1e-5f);
  }
  VxImage src = Row({0.5f, std::nanf("")});
  VxImage dst = Row({7.0f, 7.0f});
  // A table of a single level is refused, and dst keeps 7.0.
  dst.CubicLutFrom(src, levels4, cube, 1);  // refused: nothing written
  EXPECT_EQ(At(dst, 0), 7.0f);
  dst.CubicLutFrom(src, levels4, cube, 5);
  // A NaN sample stays NaN.
  EXPECT_TRUE(std::isnan(At(dst, 1)));
}

// Each interval [k, k + 1] must use points k - 1..k + 2, with the window held inside 0..n - 4. So
// 0.5 and 1.5 use points 0..3, 2.5 uses 1..4, and 3.25 and 4.75 both use 2..5.
TEST(CubicLutFrom, UsesTheFourPointsAroundEachInterval) {
  // Values that no single cubic passes through, so a wrong window of points shows.
  const float levels[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  const float values[] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 5.0f};
  // Lagrange form of the cubic through the four points starting at first, computed in double as
  // the reference.
  auto lagrange = [&](int first, double v) {
    double sum = 0;
    for (int j = first; j < first + 4; ++j) {
      double w = values[j];
      for (int m = first; m < first + 4; ++m)
        if (m != j) w *= (v - levels[m]) / (levels[j] - levels[m]);
      sum += w;
    }
    return sum;
  };
  struct Case {
    float v;
    int first;  // the window the cubic must use
  } cases[] = {{0.5f, 0}, {1.5f, 0}, {2.5f, 1}, {3.25f, 2}, {4.75f, 2}};
  std::vector<float> in;
  for (const Case& c : cases) in.push_back(c.v);
  const VxImage src = Row(in);
  VxImage dst(int32_t(in.size()), 1, 1);
  dst.CubicLutFrom(src, levels, values, 6);
  for (size_t i = 0; i < in.size(); ++i)
    EXPECT_NEAR(At(dst, int(i)), lagrange(cases[i].first, in[i]), 1e-5) << in[i];
}

TEST(ToneCurves, FailedAllocationsThrowAndLeakNothing) {
  const std::vector<float> in = {0.1f, 0.4f, 0.9f};
  // The flattening contrast's temporary cannot be had: the image is left as it was.
  VxImage img = Row(in, 2);
  // One allocation is allowed, so the flattening pass's temporary fails on its second plane, and
  // plane 1 of the image must come out as it went in.
  KitFailAllocationsAfter(1);  // the temporary's first plane only
  EXPECT_THROW(img.SigmoidContrast(-3.0f), NO_MEMORY_ERROR);
  KitFailAllocationsAfter(-1);
  for (size_t x = 0; x < in.size(); ++x) EXPECT_EQ(At(img, int(x), 1), in[x]);

  // An empty destination that cannot be allocated: nothing is written, nothing kept.
  struct Case {
    const char* name;
    void (*apply)(VxImage& dst, const VxImage& src);
  } cases[] = {
      {"SigmoidCurveFrom", [](VxImage& d, const VxImage& s) { d.SigmoidCurveFrom(s, 5.0f, 0.5f); }},
      {"SigmoidContrastFrom steepen", [](VxImage& d, const VxImage& s) { d.SigmoidContrastFrom(s, 2.0f); }},
      {"SigmoidContrastFrom flatten", [](VxImage& d, const VxImage& s) { d.SigmoidContrastFrom(s, -2.0f); }},
      {"expression", [](VxImage& d, const VxImage& s) { d = s * s; }},
      {"PowFrom", [](VxImage& d, const VxImage& s) { d.PowFrom(s, 2.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Allowing 0, 1 or 2 allocations makes the failure strike at different points of each call;
    // when nothing throws, the result is not checked.
    for (long allowed : {0L, 1L, 2L}) {
      const VxImage src = Row(in, 2);
      VxImage dst;
      KitFailAllocationsAfter(allowed);
      bool threw = false;
      try {
        c.apply(dst, src);
      } catch (const NO_MEMORY_ERROR&) {
        threw = true;
      }
      KitFailAllocationsAfter(-1);
      // After a throw the destination must still be empty.
      EXPECT_TRUE(!threw || dst.IsEmpty());
      for (size_t x = 0; x < in.size(); ++x) EXPECT_EQ(At(src, int(x), 1), in[x]);
    }
  }
}

using CurveFrom = void (*)(VxImage& dst, const VxImage& src);
// Four curve calls shared by the next two tests; the contrast of 0.25 lies in the dead zone and so
// copies the source.
const struct {
  const char* name;
  CurveFrom apply;
} kCurves[] = {
    {"SigmoidCurveFrom", [](VxImage& d, const VxImage& s) { d.SigmoidCurveFrom(s, 8.0f, 0.4f); }},
    {"SigmoidContrastFrom steepen", [](VxImage& d, const VxImage& s) { d.SigmoidContrastFrom(s, 4.0f); }},
    {"SigmoidContrastFrom flatten", [](VxImage& d, const VxImage& s) { d.SigmoidContrastFrom(s, -4.0f); }},
    {"SigmoidContrastFrom dead zone", [](VxImage& d, const VxImage& s) { d.SigmoidContrastFrom(s, 0.25f); }},
};

// Every pass after the first works on the planes the first one wrote: a one-plane source
// into three planes gives plane 0 its curve and leaves planes 1 and 2 as they were.
TEST(ToneCurves, LaterPassesKeepToThePlanesWritten) {
  VxImage src(6, 2, 1);
  FillImage(src, Pattern);
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.name);
    VxImage alone;
    // The result on an empty destination, which plane 0 of the three-plane run must match.
    c.apply(alone, src);
    VxImage d(6, 2, 3);
    // Negated pattern, so any write to planes 1 and 2 shows.
    FillImage(d, [](int p, int x, int y) { return -Pattern(p, x, y); });
    c.apply(d, src);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) {
        EXPECT_TRUE(SameBits(d.GetPixel(0, x, y), alone.GetPixel(0, x, y))) << x << "," << y;
        for (int p = 1; p < 3; ++p) EXPECT_TRUE(SameBits(d.GetPixel(p, x, y), -Pattern(p, x, y)));
      }
  }
}

// Refused before any pass: a smaller or empty source leaves the destination as it was (an
// empty one stays empty); a source a row above the destination gives the out-of-place result.
TEST(ToneCurves, OperandsAreSettledBeforeTheFirstPass) {
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.name);
    VxImage big(8, 6, 2), small(4, 3, 2), none;
    FillImage(big, Pattern);
    FillImage(small, Pattern);
    VxImage keep;
    keep.CopyFrom(big);
    // A 4 x 3 source cannot cover the 8 x 6 destination, and an empty source covers nothing. Both
    // report kStsSizeErr and must leave big equal to keep.
    EXPECT_EQ(StatusOf([&] { c.apply(big, small); }), kStsSizeErr);
    EXPECT_EQ(StatusOf([&] { c.apply(big, none); }), kStsSizeErr);
    EXPECT_TRUE(SameImage(big, keep));
    c.apply(none, none);
    EXPECT_TRUE(none.IsEmpty());

    // Destination rows 1..5 overlap source rows 0..4, so row r of d is row r + 1 of a. Expected is
    // built from a separate copy of the source, and the overlapping call must give the same image.
    VxImage expected, above;
    expected.CopyFrom(big);
    {
      VxImage a = big.GetRoi(0, 0, 8, 5);
      above.CopyFrom(a);
      VxImage d = expected.GetRoi(0, 1, 8, 5);
      c.apply(d, above);
    }
    {
      VxImage a = big.GetRoi(0, 0, 8, 5);
      VxImage d = big.GetRoi(0, 1, 8, 5);
      c.apply(d, a);
    }
    EXPECT_TRUE(SameImage(big, expected));
  }
}

TEST(ApplyLut, RefusesANullTableOrNoEntries) {
  const float table[] = {1.0f, 2.0f};
  const std::vector<float> in = {0.2f, 0.7f};
  struct Case {
    const char* name;
    const float* table;
    int n;
    IppStatus want;
  } cases[] = {
      {"null table", nullptr, 2, kStsNullPtrErr},
      {"no entries", table, 0, kStsSizeErr},
      {"negative count", table, -5, kStsSizeErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage img = Row(in);
    // Each refusal must leave the samples as they were.
    EXPECT_EQ(StatusOf([&] { img.ApplyLut(c.table, c.n); }), c.want);
    EXPECT_EQ(At(img, 0), in[0]);  // not even scaled
    EXPECT_EQ(At(img, 1), in[1]);
  }
}

// Every refused call leaves the destination's plane count and its fill of 7.0 as they were.
TEST(CubicLutFrom, RefusesOperandsItCannotServe) {
  const float levels[] = {0.0f, 0.5f, 1.0f, 1.5f};
  const float values[] = {0.0f, 0.2f, 0.9f, 1.0f};
  struct Case {
    const char* name;
    int dstW, dstH, dstPlanes, srcW, srcH, srcPlanes;
    const float* levels;
    IppStatus want;
  } cases[] = {
      {"source smaller than the destination", 24, 20, 1, 12, 10, 1, levels, kStsSizeErr},
      {"source one row short", 24, 20, 1, 24, 19, 1, levels, kStsSizeErr},
      {"empty source", 24, 20, 1, 0, 0, 0, levels, kStsSizeErr},
      {"empty destination", 0, 0, 0, 24, 20, 1, levels, kStsSizeErr},
      {"null levels", 24, 20, 1, 24, 20, 1, nullptr, kStsNullPtrErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage d(c.dstW, c.dstH, c.dstPlanes), s(c.srcW, c.srcH, c.srcPlanes);
    FillImage(d, [](int, int, int) { return 7.0f; });
    FillImage(s, Pattern);
    EXPECT_EQ(StatusOf([&] { d.CubicLutFrom(s, c.levels, values, 4); }), c.want);
    EXPECT_EQ(d.planes, c.dstPlanes);
    for (int y = 0; y < c.dstH; ++y)
      for (int x = 0; x < c.dstW; ++x) ASSERT_EQ(d.GetPixel(0, x, y), 7.0f);
  }
  // A larger source is read over the destination's size; one a row above it, from a copy.
  VxImage parent(24, 20, 1), expected(24, 20, 1), copy;
  // Mirrors the overlap check for the curves: d starts one row below a, so the expected result is
  // computed from copy.
  FillImage(parent, Pattern);
  expected.CopyFrom(parent);
  {
    VxImage a = parent.GetRoi(0, 0, 24, 19);
    copy.CopyFrom(a);
    VxImage d = expected.GetRoi(0, 1, 24, 19);
    d.CubicLutFrom(copy, levels, values, 4);
  }
  {
    VxImage a = parent.GetRoi(0, 0, 24, 19);
    VxImage d = parent.GetRoi(0, 1, 24, 19);
    d.CubicLutFrom(a, levels, values, 4);
  }
  EXPECT_TRUE(SameImage(parent, expected));
}

}  // namespace
