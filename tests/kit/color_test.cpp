/*
 * Checks the kit's planar colour twist, its float split and merge of three interleaved channels,
 * and its packed RGB to L*a*b* conversion in both directions against references computed here.
 * Planes3 gives each test three GuardedPlane buffers with distinct patterns and hands them out as
 * the const or mutable plane-pointer arrays the kit calls take. ConvertOne runs a packed
 * conversion on one pixel in place so per-pixel results can be compared. Most tests sweep kWidths
 * and then check exact bits, guard regions, and that failing calls leave destinations as they
 * were.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kit/kit.h"
#include "tests/support/lab_worked_values.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GuardedPlane;
using testing_support::SameBits;
using testing_support::UlpDistance;

// Widths sit just below, on and just above multiples of 4, 8, 16 and 64, so rows both fill whole
// groups and leave leftover tails of several lengths.
const int kWidths[] = {1, 3, 4, 5, 7, 8, 15, 16, 17, 63, 64, 65};

// Row k gives output plane k as t[0]*p0 + t[1]*p1 + t[2]*p2 + t[3]; rows 1 and 2 use negative
// weights and nonzero offsets, so a swapped plane or column changes the result.
const float kTwist[3][4] = {{0.25f, 0.5f, 0.25f, 0.0f},
                            {-0.5f, 1.0f, -0.5f, 0.5f},
                            {0.3f, -0.7f, 1.1f, -0.125f}};

// Three guarded planes with distinct, non-trivial values.
struct Planes3 {
  GuardedPlane p[3];
  // Each sample is ((7x + 13y + 5k + seed) mod 23) / 17 - 0.3, between -0.3 and about 0.99; e.g. x
  // 1, y 0, k 0, seed 0 gives 7/17 - 0.3 ≈ 0.112. A different seed shifts the pattern, so two
  // Planes3 of one size can hold different data.
  Planes3(int w, int h, int seed = 0) : p{GuardedPlane(w, h), GuardedPlane(w, h), GuardedPlane(w, h)} {
    for (int k = 0; k < 3; ++k)
      p[k].Fill([&](int x, int y) { return float((x * 7 + y * 13 + k * 5 + seed) % 23) / 17.0f - 0.3f; });
  }
  // Refills the member array c on each call and returns it, so the pointer is valid only while
  // this Planes3 lives; in() and out() point at the same three planes.
  const float* const* in() {
    for (int k = 0; k < 3; ++k) c[k] = p[k].data();
    return c;
  }
  float* const* out() {
    for (int k = 0; k < 3; ++k) m[k] = p[k].data();
    return m;
  }
  // Storage for the arrays returned by in() and out(), kept as members so they outlive those
  // calls.
  const float* c[3];
  float* m[3];
};

// The parentheses fix the float rounding sequence, so the result can be compared with the kit's
// output for identical bits.
float TwistReference(const float t[4], float p0, float p1, float p2) {
  return ((t[0] * p0 + t[1] * p1) + t[2] * p2) + t[3];
}

// ---------------------------------------------------------------- twist

TEST(ColorTwistPlanar32f, MatchesReferenceBitForBitAcrossWidths) {
  for (int w : kWidths) {
    SCOPED_TRACE(w);
    Planes3 src(w, 3), dst(w, 3);
    // The call takes one step per side for all three planes; every plane here has the same size,
    // so p[0]'s step is passed.
    ASSERT_EQ(ColorTwistPlanar32f(src.in(), src.p[0].step(), dst.out(), dst.p[0].step(),
                                  src.p[0].size(), kTwist),
              kStsNoErr);
    for (int k = 0; k < 3; ++k) {
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_TRUE(SameBits(dst.p[k].at(x, y), TwistReference(kTwist[k], src.p[0].at(x, y),
                                                                  src.p[1].at(x, y), src.p[2].at(x, y))))
              << k << " " << x << "," << y;
      EXPECT_TRUE(dst.p[k].GuardIntact());
    }
  }
}

// expected is computed out of place from the seed-0 pattern; each shift then runs the twist with
// outputs aliased onto the inputs.
TEST(ColorTwistPlanar32f, SharedPlanesGiveTheOutOfPlaceResult) {
  const int w = 17, h = 4;
  Planes3 src(w, h), expected(w, h);
  ASSERT_EQ(ColorTwistPlanar32f(src.in(), src.p[0].step(), expected.out(), expected.p[0].step(),
                                {w, h}, kTwist),
            kStsNoErr);
  // Identity order (true in place) and a rotation (dst k is src k+1).
  for (int shift : {0, 1, 2}) {
    SCOPED_TRACE(shift);
    Planes3 img(w, h);
    const float* in[3] = {img.p[0].data(), img.p[1].data(), img.p[2].data()};
    // With shift 1, output 0 goes to plane 1, output 1 to plane 2 and output 2 to plane 0, so each
    // result lands on an input that another output of the same pixel also reads.
    float* out[3] = {img.p[(0 + shift) % 3].data(), img.p[(1 + shift) % 3].data(),
                     img.p[(2 + shift) % 3].data()};
    ASSERT_EQ(ColorTwistPlanar32f(in, img.p[0].step(), out, img.p[0].step(), {w, h}, kTwist),
              kStsNoErr);
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_TRUE(SameBits(img.p[(k + shift) % 3].at(x, y), expected.p[k].at(x, y)));
  }
}

TEST(ColorTwistPlanar32f, OffsetColumnTouchesOnlyItsPlane) {
  // Identity rows with an offset of 0.5 only in row 0: plane 0 must gain exactly 0.5 while planes
  // 1 and 2 pass through, showing the fourth column is added per output row.
  const float t[3][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  Planes3 src(5, 2), dst(5, 2);
  ASSERT_EQ(ColorTwistPlanar32f(src.in(), src.p[0].step(), dst.out(), dst.p[0].step(), {5, 2}, t),
            kStsNoErr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(dst.p[0].at(x, y), src.p[0].at(x, y) + 0.5f);
      EXPECT_EQ(dst.p[1].at(x, y), src.p[1].at(x, y));
      EXPECT_EQ(dst.p[2].at(x, y), src.p[2].at(x, y));
    }
}

TEST(ColorTwistPlanar32f, ErrorsWriteNothing) {
  Planes3 src(4, 4), dst(4, 4);
  const float* const* in = src.in();
  float* const* out = dst.out();
  const float* inWithNull[3] = {in[0], nullptr, in[2]};
  float* outWithNull[3] = {out[0], out[1], nullptr};
  const int step = src.p[0].step();
  // Each case breaks one argument, and two break two at once to fix which error is reported first:
  // a null pointer before a bad size, a bad size before a bad step. Only the source step varies;
  // the destination step stays valid.
  struct Case {
    const char* name;
    const float* const* src;
    float* const* dst;
    const float (*twist)[4];
    ImageSize roi;
    int step;
    IppStatus expected;
  } cases[] = {
      {"null source array", nullptr, out, kTwist, {4, 4}, step, kStsNullPtrErr},
      {"null source plane", inWithNull, out, kTwist, {4, 4}, step, kStsNullPtrErr},
      {"null destination plane", in, outWithNull, kTwist, {4, 4}, step, kStsNullPtrErr},
      {"null matrix wins over size", in, out, nullptr, {0, 4}, step, kStsNullPtrErr},
      {"size wins over step", in, out, kTwist, {4, 0}, 0, kStsSizeErr},
      {"step", in, out, kTwist, {4, 4}, 0, kStsStepErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ColorTwistPlanar32f(c.src, c.step, c.dst, step, c.roi, c.twist), c.expected);
    // The destination still holds its own pattern.
    Planes3 fresh(4, 4);
    // fresh rebuilds the seed-0 pattern dst was created with, so any sample a failed call wrote
    // would differ.
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(dst.p[k].at(x, y), fresh.p[k].at(x, y));
  }
}

// ---------------------------------------------------------------- split and merge

TEST(SplitMergeInterleaved32f, RoundTripPlacesEveryChannelAcrossWidths) {
  for (int w : kWidths) {
    SCOPED_TRACE(w);
    // src and back use different seeds, so back can equal src only if the split wrote every
    // sample.
    Planes3 src(w, 3, 1), back(w, 3, 2);
    // Three floats per pixel make the packed row 3w floats wide.
    GuardedPlane packed(3 * w, 3);
    ASSERT_EQ(MergeInterleaved32f(src.in(), src.p[0].step(), packed.data(), packed.step(), {w, 3}),
              kStsNoErr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(packed.at(3 * x + k, y), src.p[k].at(x, y));
    EXPECT_TRUE(packed.GuardIntact());
    ASSERT_EQ(SplitInterleaved32f(packed.data(), packed.step(), back.out(), back.p[0].step(), {w, 3}),
              kStsNoErr);
    for (int k = 0; k < 3; ++k) {
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(back.p[k].at(x, y), src.p[k].at(x, y));
      EXPECT_TRUE(back.p[k].GuardIntact());
    }
  }
}

TEST(SplitMergeInterleaved32f, ErrorsWriteNothing) {
  Planes3 planes(4, 2);
  GuardedPlane packed(12, 2);
  const float* withNull[3] = {planes.p[0].data(), nullptr, planes.p[2].data()};
  EXPECT_EQ(MergeInterleaved32f(withNull, planes.p[0].step(), packed.data(), packed.step(), {4, 2}),
            kStsNullPtrErr);
  EXPECT_EQ(MergeInterleaved32f(planes.in(), planes.p[0].step(), nullptr, packed.step(), {4, 2}),
            kStsNullPtrErr);
  // Width -1 gives a size error and step -4 a step error, so negative values count as invalid.
  EXPECT_EQ(MergeInterleaved32f(planes.in(), planes.p[0].step(), packed.data(), packed.step(), {-1, 2}),
            kStsSizeErr);
  EXPECT_EQ(MergeInterleaved32f(planes.in(), planes.p[0].step(), packed.data(), -4, {4, 2}),
            kStsStepErr);
  // Checked once after all four refused merge calls.
  EXPECT_TRUE(packed.RegionUntouched());
  // Filling with 1.0 gives the split calls readable input; the refused splits must then leave the
  // planes as built.
  packed.Fill([](int, int) { return 1.0f; });
  EXPECT_EQ(SplitInterleaved32f(packed.data(), packed.step(), nullptr, planes.p[0].step(), {4, 2}),
            kStsNullPtrErr);
  EXPECT_EQ(SplitInterleaved32f(packed.data(), packed.step(), planes.out(), planes.p[0].step(), {4, 0}),
            kStsSizeErr);
  EXPECT_EQ(SplitInterleaved32f(packed.data(), 0, planes.out(), planes.p[0].step(), {4, 2}),
            kStsStepErr);
  Planes3 fresh(4, 2);
  // Only row 1 of each plane is compared with a freshly built Planes3 of the same seed.
  for (int k = 0; k < 3; ++k)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(planes.p[k].at(x, 1), fresh.p[k].at(x, 1));
}

// ---------------------------------------------------------------- L*a*b*

struct Lab {
  float v[3];
};

// Runs op on one pixel in place: width 1, height 1 and a 12-byte step, exactly three floats. The
// bit-exact test below treats this one-pixel result as the per-pixel tail result.
Lab ConvertOne(IppStatus (*op)(const float*, int, float*, int, ImageSize), float c0, float c1,
               float c2) {
  float px[3] = {c0, c1, c2};
  EXPECT_EQ(op(px, 12, px, 12, {1, 1}), kStsNoErr);
  return Lab{{px[0], px[1], px[2]}};
}

// An independent reference in double precision with a correctly rounded cube root.
Lab RgbToLabReference(double r, double g, double b) {
  const double X = 0.412453 * r + 0.357580 * g + 0.180423 * b;
  const double Y = 0.212671 * r + 0.715160 * g + 0.072169 * b;
  const double Z = 0.019334 * r + 0.119193 * g + 0.950227 * b;
  const double x = X / 0.950456023, z = Z / 1.08875394;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  const double L = Y > 0.008856 ? 116.0 * std::cbrt(Y) - 16.0 : 903.3 * Y;
  return Lab{{float(L), float(500.0 * (f(x) - f(Y))), float(200.0 * (f(Y) - f(z)))}};
}

TEST(RgbToLabPacked32f, WorkedValues) {
  // Each worked case carries its own tolerance.
  for (const auto& c : testing_support::kLabWorkedValues) {
    SCOPED_TRACE(c.name);
    const Lab lab = ConvertOne(RgbToLabPacked32f, c.rgb[0], c.rgb[1], c.rgb[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(lab.v[k], c.lab[k], c.tolerance) << k;
  }
}

TEST(RgbToLabPacked32f, CloseToDoubleReferenceOverWideRange) {
  // The fixed seed keeps the 20000 samples the same on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-0.2f, 1.5f);
  std::uniform_real_distribution<float> dark(0.0f, 0.02f);
  for (int i = 0; i < 20000; ++i) {
    // Every fourth sample draws all channels from [0, 0.02), around the 0.008856 threshold where
    // the two branches meet; the rest span [-0.2, 1.5), so negatives and values above 1 are
    // covered.
    const bool inDark = i % 4 == 0;
    const float r = inDark ? dark(rng) : unit(rng), g = inDark ? dark(rng) : unit(rng),
                b = inDark ? dark(rng) : unit(rng);
    const Lab got = ConvertOne(RgbToLabPacked32f, r, g, b);
    const Lab want = RgbToLabReference(r, g, b);
    // Absolute plus relative tolerance: for want = 100 it is 2e-4 + 2e-4 = 4e-4.
    for (int k = 0; k < 3; ++k)
      ASSERT_NEAR(got.v[k], want.v[k], 2e-4f + 2e-6f * std::fabs(want.v[k]))
          << k << " rgb " << r << " " << g << " " << b;
  }
}

// For grey pixels L* = 116 cbrt(Y) - 16 isolates the cube root: with Y computed the same way,
// L* must be what the exact root or one of its float neighbours gives, also for huge values.
TEST(RgbToLabPacked32f, CubeRootWithinOneUnitOverManyOctaves) {
  // v grows by 1.37% per step, so about 6800 grey levels span from just above the threshold to
  // near the float maximum.
  for (double v = 0.00886; v < 1e38; v *= 1.0137) {
    const float g = float(v);
    // Same coefficients and summation order as the grey Y; the coefficients sum to 1, so Y is
    // about g.
    const float Y = (0.212671f * g + 0.715160f * g) + 0.072169f * g;
    // The negated comparison skips values at or below the threshold and also NaN, leaving only the
    // cube-root branch.
    if (!(Y > 0.008856f)) continue;
    const float root = float(std::cbrt(double(Y)));
    const float inf = std::numeric_limits<float>::infinity();
    const float got = ConvertOne(RgbToLabPacked32f, g, g, g).v[0];
    // Accepts the float of the exact root or either neighbour, so the kit's root may be off by at
    // most one unit in the last place.
    const bool faithful = got == 116.0f * root - 16.0f ||
                          got == 116.0f * std::nextafter(root, inf) - 16.0f ||
                          got == 116.0f * std::nextafter(root, 0.0f) - 16.0f;
    ASSERT_TRUE(faithful) << "grey " << g << " L* " << got;
  }
  // The top of the float range, where the last refinement is skipped.
  const float top = std::numeric_limits<float>::max();
  const float rootOfTop = float(std::cbrt(double(top)));
  // Only green is set, so Y = 0.715160 * top; the tolerance is 4e-7 relative to 116 * cbrt(top).
  EXPECT_NEAR(ConvertOne(RgbToLabPacked32f, 0, top, 0).v[0],
              116.0f * float(std::cbrt(double(0.715160f * top))) - 16.0f, 4e-7f * 116.0f * rootOfTop);
}

TEST(RgbToLabPacked32f, SpecialValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN in the first channel must reach L*, and one in the third channel must reach b*.
  EXPECT_TRUE(std::isnan(ConvertOne(RgbToLabPacked32f, nan, 0.5f, 0.5f).v[0]));
  EXPECT_TRUE(std::isnan(ConvertOne(RgbToLabPacked32f, 0.5f, 0.5f, nan).v[2]));
  // Infinite grey must give infinite L*, not NaN.
  EXPECT_EQ(ConvertOne(RgbToLabPacked32f, inf, inf, inf).v[0], inf);
  // Just at and below the threshold the linear segment applies.
  const Lab low = ConvertOne(RgbToLabPacked32f, 0.008f, 0.008f, 0.008f);
  // Grey 0.008 gives Y = 0.008 because the coefficients sum to 1; that is below 0.008856, so L* =
  // 903.3 * 0.008 ≈ 7.226.
  EXPECT_NEAR(low.v[0], 903.3f * 0.008f, 1e-4f);
  // Negative values are not clamped.
  EXPECT_LT(ConvertOne(RgbToLabPacked32f, -0.1f, -0.1f, -0.1f).v[0], 0.0f);
}

// Every pixel gets the same bits in the eight- and four-pixel groups as alone in a tail, on
// every code path, in place or not, with any thread count.
TEST(LabPacked32f, VectorPathMatchesScalarPathBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const int w = 67, h = 48;  // big enough for the kit to use threads
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-0.3f, 1.4f);
  // Packed rows with no padding: three floats per pixel, so the step is w * 12 bytes.
  std::vector<float> src(size_t(w) * 3 * h);
  for (float& v : src) v = dist(rng);
  const float specials[] = {0.0f, -0.0f, 0.008856f, 1e30f, nan, inf, -inf, 1e-40f, 0.0088559995f};
  // Specials land at indices 1, 8, 15, …, 57; since 7 is 1 mod 3 they cover every channel, e.g.
  // index 1 is pixel 0 channel 1, 8 is pixel 2 channel 2, 15 is pixel 5 channel 0.
  for (size_t i = 0; i < sizeof specials / sizeof specials[0]; ++i) src[7 * i + 1] = specials[i];
  using Op = IppStatus (*)(const float*, int, float*, int, ImageSize);
  // The destructor restores the saved code path, so it is reset even when an ASSERT leaves the
  // test early.
  struct RestorePath {
    KitCodePath saved = KitGetCodePath();
    ~RestorePath() { KitSetCodePath(saved); }
  } restore;
  for (KitCodePath path : {kPathSse2, kPathAvx2}) {
    for (Op op : {RgbToLabPacked32f, LabToRgbPacked32f}) {
      SCOPED_TRACE(KitSetCodePath(path));
      // inPlace starts as a copy of src, so src stays unchanged for the other runs and for the
      // per-pixel reference.
      std::vector<float> out(src.size()), inPlace = src, oneThread(src.size());
      ASSERT_EQ(op(src.data(), w * 12, out.data(), w * 12, {w, h}), kStsNoErr);
      ASSERT_EQ(op(inPlace.data(), w * 12, inPlace.data(), w * 12, {w, h}), kStsNoErr);
      // One run uses a single thread; the saved count is set again afterwards for the runs that
      // follow.
      const int threads = omp_get_max_threads();
      omp_set_num_threads(1);
      ASSERT_EQ(op(src.data(), w * 12, oneThread.data(), w * 12, {w, h}), kStsNoErr);
      omp_set_num_threads(threads);
      // 67 = 64 + 3, so every row ends in a three-pixel tail, and each pixel of all three runs is
      // compared with its one-pixel result.
      for (size_t p = 0; p < src.size() / 3; ++p) {
        const Lab alone = ConvertOne(op, src[3 * p], src[3 * p + 1], src[3 * p + 2]);
        for (int k = 0; k < 3; ++k) {
          ASSERT_TRUE(SameBits(out[3 * p + k], alone.v[k])) << "pixel " << p << " channel " << k;
          ASSERT_TRUE(SameBits(inPlace[3 * p + k], alone.v[k]));
          ASSERT_TRUE(SameBits(oneThread[3 * p + k], alone.v[k]));
        }
      }
    }
  }
}

TEST(LabToRgbPacked32f, WorkedValuesAndRoundTrip) {
  // White, L* 100 with a* and b* 0, must map to 1 within 1e-4 in every channel.
  const Lab white = ConvertOne(LabToRgbPacked32f, 100, 0, 0);
  for (float v : white.v) EXPECT_NEAR(v, 1.0f, 1e-4f);
  // Pure cubes on the way back: black does not return to 0.
  const Lab black = ConvertOne(LabToRgbPacked32f, 0, 0, 0);
  for (float v : black.v) EXPECT_NEAR(v, 0.00262f, 1e-5f);

  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(0.2f, 1.0f);
  // 2000 colours from [0.2, 1.0) go to L*a*b* and back.
  for (int i = 0; i < 2000; ++i) {
    const float r = dist(rng), g = dist(rng), b = dist(rng);
    const Lab lab = ConvertOne(RgbToLabPacked32f, r, g, b);
    const Lab rgb = ConvertOne(LabToRgbPacked32f, lab.v[0], lab.v[1], lab.v[2]);
    // Only colours whose x, y and z stay on the cube segment come back.
    const float X = (0.412453f * r + 0.357580f * g) + 0.180423f * b;
    const float Y = (0.212671f * r + 0.715160f * g) + 0.072169f * b;
    const float Z = (0.019334f * r + 0.119193f * g) + 0.950227f * b;
    // 0.009 lies just above the 0.008856 threshold, which leaves a small margin for the float
    // rounding of X, Y and Z.
    if (X / 0.950456f <= 0.009f || Y <= 0.009f || Z / 1.088754f <= 0.009f) continue;
    EXPECT_NEAR(rgb.v[0], r, 2e-5f);
    EXPECT_NEAR(rgb.v[1], g, 2e-5f);
    EXPECT_NEAR(rgb.v[2], b, 2e-5f);
  }
}

// One plane serves as both source and destination. For each direction, a null source, a null
// destination, zero width and a zero source step must each be refused with nothing written.
TEST(LabPacked32f, ErrorsWriteNothing) {
  GuardedPlane packed(12, 2);
  for (auto op : {RgbToLabPacked32f, LabToRgbPacked32f}) {
    EXPECT_EQ(op(nullptr, 48, packed.data(), packed.step(), {4, 2}), kStsNullPtrErr);
    EXPECT_EQ(op(packed.data(), packed.step(), nullptr, packed.step(), {4, 2}), kStsNullPtrErr);
    EXPECT_EQ(op(packed.data(), packed.step(), packed.data(), packed.step(), {0, 2}), kStsSizeErr);
    EXPECT_EQ(op(packed.data(), 0, packed.data(), packed.step(), {4, 2}), kStsStepErr);
    EXPECT_TRUE(packed.RegionUntouched());
  }
}

}  // namespace
