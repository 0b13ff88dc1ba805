#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>

#include "image/row_kernels.h"
#include "image/vx_image.h"
#include "tests/support/image_checks.h"

namespace {

using testing_support::FillImage;
using testing_support::FillRandom;
using testing_support::Px;
using testing_support::SameBits;
using testing_support::SameImage;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using testing_support::StatusOf;

VxImage Copy(const VxImage& src) {
  VxImage out;
  out.CopyFrom(src);
  return out;
}

VxImage PlaneCopy(const VxImage& src, int plane) {
  VxImage out;
  out.CopyFrom(src.GetPlane(plane));
  return out;
}

// Scalar forms of the per-pixel formulas, in the row kernels' order of operations.
float Levels(float in, float lo, float hi) { return (1.0f - (hi - lo)) * in + (in - lo); }
float Overlay(float base, float blend) {
  return base < 0.5f ? (blend * base) * 2.0f : 1.0f - ((1.0f - base) * (1.0f - blend)) * 2.0f;
}

// Out(x, y) = f(x, y) at every pixel of plane `plane`, bit for bit.
::testing::AssertionResult PlaneIs(const VxImage& out, int plane,
                                   const std::function<float(int, int)>& f) {
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      if (!SameBits(Px(out, plane, x, y), f(x, y)))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): "
                                             << Px(out, plane, x, y) << " vs " << f(x, y);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PlaneNear(const VxImage& out, int plane,
                                     const std::function<float(int, int)>& f, float tol) {
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      if (!(std::fabs(Px(out, plane, x, y) - f(x, y)) <= tol))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): "
                                             << Px(out, plane, x, y) << " vs " << f(x, y);
  return ::testing::AssertionSuccess();
}

// 0 at (even, even), 1 at (odd, odd), a value of its own in (0, 1) elsewhere: every
// window of 2 x 2 pixels or more holds both 0 and 1.
float Checker(int x, int y) {
  if (x % 2 == 0 && y % 2 == 0) return 0.0f;
  if (x % 2 == 1 && y % 2 == 1) return 1.0f;
  return float((x * 37 + y * 101) % 997 + 1) / 999.0f;
}

enum class Form { Full, FullDetail, Framed, FramedDetail, TwoRadius };

void RunForm(Form form, VxImage& dst, const VxImage& src, int radius) {
  switch (form) {
    case Form::Full: dst.LocalAutoLevels(src, radius, false); break;
    case Form::FullDetail: dst.LocalAutoLevels(src, radius, true); break;
    case Form::Framed: dst.LocalAutoLevelsIpp(src, radius, false); break;
    case Form::FramedDetail: dst.LocalAutoLevelsIpp(src, radius, true); break;
    case Form::TwoRadius:
      dst.LocalAutoLevelsTwoRadius(src, float(radius) + 0.5f, 0.6f, float(radius + 2), 0.8f);
      break;
  }
}

struct FormCase {
  const char* name;
  Form form;
  int frame;  // pixels the result loses on every side, per unit of radius plus 4
};
const FormCase kForms[] = {{"full", Form::Full, 0},
                           {"full with detail", Form::FullDetail, 0},
                           {"framed", Form::Framed, 1},
                           {"framed with detail", Form::FramedDetail, 1},
                           {"two radii", Form::TwoRadius, 0}};

int Inset(const FormCase& c, int radius) { return c.frame ? radius + 4 : 0; }

TEST(LocalAutoLevels, ConstantImagesComeBackUnchanged) {
  for (const FormCase& c : kForms) {
    for (float value : {0.0f, 0.2f, 0.73f, 1.0f}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(value);
      VxImage src(41, 33, 1);
      FillImage(src, [&](int, int, int) { return value; });
      VxImage dst;
      RunForm(c.form, dst, src, 3);
      ASSERT_EQ(dst.width, 41 - 2 * Inset(c, 3));
      ASSERT_EQ(dst.height, 33 - 2 * Inset(c, 3));
      EXPECT_TRUE(PlaneNear(dst, 0, [&](int, int) { return value; }, 2e-6f));
    }
  }
}

TEST(LocalAutoLevels, FullRangeNeighbourhoodsKeepEveryPixel) {
  // Both envelopes are 0 and 1 everywhere, so out = in (1 - 1) + in.
  VxImage src(100, 60, 1);
  FillImage(src, [](int, int x, int y) { return Checker(x, y); });
  VxImage full;
  full.LocalAutoLevels(src, 4, false);
  EXPECT_TRUE(PlaneNear(full, 0, Checker, 1e-6f));

  VxImage framed;
  framed.LocalAutoLevelsIpp(src, 5, false);
  ASSERT_EQ(framed.width, 82);
  ASSERT_EQ(framed.height, 42);
  EXPECT_NEAR(Px(framed, 0, 0, 0), Checker(9, 9), 1e-5f);
  EXPECT_TRUE(PlaneNear(framed, 0, [](int x, int y) { return Checker(x + 9, y + 9); }, 1e-5f));
}

TEST(LocalAutoLevels, FramedFormNeedsRoomForItsFrame) {
  struct Case {
    const char* name;
    int width, height;
    bool fits;
  } cases[] = {{"19 rows give one", 100, 19, true},  {"18 rows", 100, 18, false},
               {"18 columns", 18, 60, false},        {"as high as 2r", 100, 10, false},
               {"lower than 2r", 100, 7, false},     {"19 x 19", 19, 19, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage src(c.width, c.height, 1);
    FillImage(src, [](int, int x, int y) { return Checker(x, y); });
    for (bool detail : {false, true}) {
      VxImage dst;
      if (c.fits) {
        dst.LocalAutoLevelsIpp(src, 5, detail);
        EXPECT_EQ(dst.width, c.width - 18);
        EXPECT_EQ(dst.height, c.height - 18);
      } else {
        EXPECT_THROW(dst.LocalAutoLevelsIpp(src, 5, detail), NO_MEMORY_ERROR);
      }
    }
  }
}

TEST(LocalAutoLevels, ResultsAreNotClamped) {
  alignas(16) float in[4] = {1, 1, 1, 1}, lo[4] = {0.5f, 0.5f, 0.5f, 0.5f},
                    hi[4] = {0.8f, 0.8f, 0.8f, 0.8f}, out[4];
  LocalAutoLevelsVx(in, lo, hi, out, 1, 4);
  EXPECT_FLOAT_EQ(out[0], 1.2f);

  // A lone bright pixel: its blurred maximum falls well below 1, so it is pushed past 1.
  VxImage src(31, 31, 1);
  FillImage(src, [](int, int x, int y) { return x == 15 && y == 15 ? 1.0f : 0.5f; });
  for (bool detail : {false, true}) {
    VxImage dst;
    dst.LocalAutoLevels(src, 2, detail);
    EXPECT_GT(Px(dst, 0, 15, 15), 1.02f) << detail;
  }
}

// The envelopes of the full form from the rectangular minimum and maximum filters.
struct Envelopes {
  VxImage lo, hi;
  Envelopes(const VxImage& plane, int r) {
    lo.MinFilterFrom(plane, r);
    hi.MaxFilterFrom(plane, r);
    lo.GaussianBlurScaled(lo, 0.7f * float(r), 4);
    hi.GaussianBlurScaled(hi, 0.7f * float(r), 4);
  }
};

// detail(x) = x - blur(x) + 0.5, blurred at sigma r.
VxImage Detail(const VxImage& x, int r) {
  VxImage blur;
  blur.GaussianBlurScaled(x, float(r), 4);
  VxImage out(x.width, x.height, 1);
  FillImage(out, [&](int, int i, int j) { return (Px(x, 0, i, j) - Px(blur, 0, i, j)) + 0.5f; });
  return out;
}

TEST(LocalAutoLevels, FullFormMatchesItsDefinition) {
  // Widths on both sides of a row-padding boundary, and a sigma large enough to be blurred
  // on a reduced copy (a side above 500 pixels).
  struct Case {
    int width, height, radius;
  } cases[] = {{53, 37, 3}, {64, 20, 1}, {17, 70, 6}, {610, 520, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    VxImage src(c.width, c.height, 1);
    FillRandom(src, 11);
    const Envelopes env(src, c.radius);
    auto levels = [&](int x, int y) {
      return Levels(Px(src, 0, x, y), Px(env.lo, 0, x, y), Px(env.hi, 0, x, y));
    };
    VxImage plain;
    plain.LocalAutoLevels(src, c.radius, false);
    EXPECT_TRUE(PlaneIs(plain, 0, levels));

    // Details of both envelopes overlaid onto each other first, then onto the levels.
    const VxImage minDetail = Detail(env.lo, c.radius), maxDetail = Detail(env.hi, c.radius);
    VxImage detailed;
    detailed.LocalAutoLevels(src, c.radius, true);
    EXPECT_TRUE(PlaneIs(detailed, 0, [&](int x, int y) {
      return Overlay(levels(x, y), Overlay(Px(maxDetail, 0, x, y), Px(minDetail, 0, x, y)));
    }));
  }
}

TEST(LocalAutoLevels, FramedFormMatchesItsDefinition) {
  const int r = 4, w = 70, h = 45;
  VxImage src(w, h, 1);
  FillRandom(src, 5);
  // Away from the edges the replicated-border maximum equals the unbordered one.
  VxImage hi, lo;
  {
    VxImage full;
    full.MaxFilterFrom(src, r);
    hi.CopyFrom(full.GetInnerRoi(r));
    full.MinFilterFrom(src, r);
    lo.CopyFrom(full.GetInnerRoi(r));
  }
  const double sigma = double(0.7f * float(r));
  RecursiveGaussianBlur(hi, hi, sigma);
  RecursiveGaussianBlur(lo, lo, sigma);
  const int f = r + 4;
  auto levels = [&](int x, int y) {
    const float in = Px(src, 0, x + f, y + f);
    const float q = Px(hi, 0, x + 4, y + 4), p = Px(lo, 0, x + 4, y + 4);
    float factor = q - p;
    factor = factor * -1.0f;
    factor = factor + 1.0f;
    factor = factor * in;
    return (in - p) + factor;
  };
  VxImage plain;
  plain.LocalAutoLevelsIpp(src, r, false);
  ASSERT_EQ(plain.width, w - 2 * f);
  ASSERT_EQ(plain.height, h - 2 * f);
  EXPECT_TRUE(PlaneIs(plain, 0, levels));

  // Each detail is overlaid onto the running result as base, the maximum's first; the
  // details come from the envelopes' frames 2 pixels in.
  VxImage maxFrame, minFrame;
  maxFrame.HighPassFrom(hi.GetInnerRoi(2), float(r));
  minFrame.HighPassFrom(lo.GetInnerRoi(2), float(r));
  VxImage expected = Copy(plain);
  expected.BlendModeOverlayIpp(expected, maxFrame.GetInnerRoi(2));
  expected.BlendModeOverlayIpp(expected, minFrame.GetInnerRoi(2));
  VxImage detailed;
  detailed.LocalAutoLevelsIpp(src, r, true);
  EXPECT_TRUE(SameImage(detailed, expected));
}

TEST(LocalAutoLevels, TwoRadiusPassesTruncateAndCompose) {
  VxImage src(48, 40, 3);
  FillRandom(src, 21);
  const VxImage src0 = PlaneCopy(src, 0);
  auto levelled = [&](const VxImage& in, int r) {
    VxImage out;
    out.LocalAutoLevels(in, r, true);
    return out;
  };
  const VxImage at2 = levelled(src0, 2), at3 = levelled(src0, 3);
  auto source = [&](int x, int y) { return Px(src, 0, x, y); };

  struct Case {
    const char* name;
    float radius1, opacity1, radius2, opacity2;
    std::function<float(int, int)> plane0;
  } cases[] = {
      {"both radii off", 0.0f, 1.0f, -3.0f, 1.0f, source},
      {"NaN radii", kNaN, 1.0f, kNaN, 1.0f, source},
      {"2.9 runs at 2", 2.9f, 1.0f, 0.0f, 1.0f, [&](int x, int y) { return Px(at2, 0, x, y); }},
      {"opacity 0 keeps the input", 2.9f, 0.0f, -1.0f, 1.0f, source},
      {"second pass alone, 3.7 runs at 3", 0.0f, 1.0f, 3.7f, 1.0f,
       [&](int x, int y) { return Px(at3, 0, x, y); }},
      {"second pass at opacity 0", -2.0f, 1.0f, 3.7f, 0.0f, source},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage dst;
    dst.LocalAutoLevelsTwoRadius(src, c.radius1, c.opacity1, c.radius2, c.opacity2);
    EXPECT_TRUE(PlaneIs(dst, 0, c.plane0));
    for (int p = 1; p < 3; ++p)
      EXPECT_TRUE(PlaneIs(dst, p, [&](int x, int y) { return Px(src, p, x, y); }));
  }

  // Partial opacities: each pass mixes with its own input, the second pass levels the first's
  // result.
  VxImage first(src0.width, src0.height, 1);
  FillImage(first, [&](int, int x, int y) {
    return 0.25f * Px(at2, 0, x, y) + (1.0f - 0.25f) * Px(src0, 0, x, y);
  });
  const VxImage second = levelled(first, 4);
  VxImage dst;
  dst.LocalAutoLevelsTwoRadius(src, 2.5f, 0.25f, 4.2f, 0.6f);
  EXPECT_TRUE(PlaneNear(dst, 0, [&](int x, int y) {
    return 0.6f * Px(second, 0, x, y) + 0.4f * Px(first, 0, x, y);
  }, 1e-5f));
}

TEST(LocalAutoLevels, OtherPlanesCarryTheSourcesPlanes) {
  VxImage src(60, 44, 3);
  FillRandom(src, 8);
  const VxImage src0 = PlaneCopy(src, 0);
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.name);
    VxImage alone, dst;
    RunForm(c.form, alone, src0, 3);
    RunForm(c.form, dst, src, 3);
    ASSERT_EQ(dst.planes, 3);
    EXPECT_TRUE(SameImage(PlaneCopy(dst, 0), alone));
    const int f = Inset(c, 3);
    for (int p = 1; p < 3; ++p)
      EXPECT_TRUE(PlaneIs(dst, p, [&](int x, int y) { return Px(src, p, x + f, y + f); }));
    // A one-plane destination takes the levelled plane only.
    VxImage one(dst.width, dst.height, 1);
    RunForm(c.form, one, src, 3);
    EXPECT_TRUE(SameImage(one, alone));
  }
}

TEST(LocalAutoLevels, RefusesDestinationsItCannotFill) {
  VxImage src(30, 24, 2);
  FillRandom(src, 3);
  struct Case {
    const char* name;
    int width, height, planes;
  } cases[] = {{"too many planes", 30, 24, 3}, {"too narrow", 29, 24, 1}, {"too high", 30, 25, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage dst(c.width, c.height, c.planes);
    EXPECT_EQ(StatusOf([&] { dst.LocalAutoLevels(src, 2, true); }), kStsSizeErr);
    EXPECT_EQ(StatusOf([&] { dst.LocalAutoLevelsTwoRadius(src, 2, 1, 2, 1); }), kStsSizeErr);
  }
  VxImage full(30, 24, 1);
  EXPECT_EQ(StatusOf([&] { full.LocalAutoLevelsIpp(src, 2, false); }), kStsSizeErr);
}

TEST(LocalAutoLevels, RadiusErrorsEndInTheKitStatus) {
  VxImage src(30, 24, 1);
  FillRandom(src, 4);
  // Radius 0: an envelope sigma of 0, which the Gaussian refuses, before anything is
  // allocated or written.
  VxImage a;
  EXPECT_EQ(StatusOf([&] { a.LocalAutoLevels(src, 0, false); }), kStsKernelSizeErr);
  EXPECT_TRUE(a.IsEmpty());
  VxImage b;
  EXPECT_EQ(StatusOf([&] { b.LocalAutoLevelsTwoRadius(src, 0.9f, 1.0f, 0.0f, 1.0f); }),
            kStsKernelSizeErr);
  EXPECT_TRUE(b.IsEmpty());
  // A second pass that cannot run is refused before the first writes the destination.
  VxImage kept(30, 24, 1);
  FillImage(kept, [](int, int, int) { return 0.25f; });
  EXPECT_EQ(StatusOf([&] { kept.LocalAutoLevelsTwoRadius(src, 2.0f, 1.0f, 0.5f, 1.0f); }),
            kStsKernelSizeErr);
  EXPECT_EQ(StatusOf([&] { kept.LocalAutoLevelsTwoRadius(src, 2.0f, 1.0f, 1e9f, 1.0f); }),
            kStsMaskSizeErr);
  EXPECT_TRUE(PlaneIs(kept, 0, [](int, int) { return 0.25f; }));
  // The framed form at radius 0: envelopes equal to the source, so the levels give the
  // source's inner frame back; its detail pass blurs at sigma 0, which the Gaussian refuses.
  VxImage framed;
  framed.LocalAutoLevelsIpp(src, 0, false);
  ASSERT_EQ(framed.width, 22);
  EXPECT_TRUE(PlaneIs(framed, 0, [&](int x, int y) { return Px(src, 0, x + 4, y + 4); }));
  VxImage framedDetail;
  EXPECT_EQ(StatusOf([&] { framedDetail.LocalAutoLevelsIpp(src, 0, true); }), kStsKernelSizeErr);
  EXPECT_TRUE(framedDetail.IsEmpty());
  // No square for a negative radius, nor for one whose cells overflow.
  for (int r : {-1, -6, 1 << 20, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(r);
    VxImage c, d;
    EXPECT_EQ(StatusOf([&] { c.LocalAutoLevels(src, r, true); }), kStsMaskSizeErr);
    EXPECT_EQ(StatusOf([&] { d.LocalAutoLevelsIpp(src, r, true); }), kStsMaskSizeErr);
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_TRUE(d.IsEmpty());
  }
  VxImage e;
  EXPECT_THROW(e.LocalAutoLevelsTwoRadius(src, 3e9f, 1.0f, 0.0f, 1.0f), IppStatus);
  // An empty source leaves the destination empty.
  VxImage empty, f;
  f.LocalAutoLevels(empty, 3, true);
  f.LocalAutoLevelsIpp(empty, 3, true);
  f.LocalAutoLevelsTwoRadius(empty, 3, 1, 3, 1);
  EXPECT_TRUE(f.IsEmpty());
}

TEST(LocalAutoLevels, ViewsAndInPlaceGiveTheSameResult) {
  VxImage big(90, 50, 1);
  FillRandom(big, 9);
  // A view into a wider image: its rows run on into the parent's pixels.
  const VxImage view = big.GetRoi(7, 5, 37, 29);
  const VxImage src = Copy(view);
  for (bool detail : {false, true}) {
    SCOPED_TRACE(detail);
    VxImage expected;
    expected.LocalAutoLevels(src, 3, detail);

    VxImage fromView;
    fromView.LocalAutoLevels(view, 3, detail);
    EXPECT_TRUE(SameImage(fromView, expected));

    VxImage inPlace = Copy(src);
    inPlace.LocalAutoLevels(inPlace, 3, detail);
    EXPECT_TRUE(SameImage(inPlace, expected));

    // Written through a view: the parent's pixels around it stay as they were.
    VxImage parent(50, 40, 1);
    FillImage(parent, [](int, int, int) { return -7.0f; });
    VxImage into = parent.GetRoi(5, 3, 37, 29);
    into.LocalAutoLevels(src, 3, detail);
    EXPECT_TRUE(SameImage(Copy(into), expected));
    EXPECT_TRUE(PlaneIs(parent, 0, [&](int x, int y) {
      const bool inside = x >= 5 && x < 42 && y >= 3 && y < 32;
      return inside ? Px(expected, 0, x - 5, y - 3) : -7.0f;
    }));
  }
}

TEST(LocalAutoLevels, ShiftedViewsOfOneImageGiveTheOutOfPlaceResult) {
  // The destination one row below the pixels it is made from, in one image. At width 32 the
  // views own whole padded rows, so the row kernels could run on them where they stand.
  const int r = 2, h = 40;
  for (int width : {24, 32})
    for (int planes : {1, 3})
      for (const FormCase& c : kForms) {
        SCOPED_TRACE(testing::Message() << c.name << ", width " << width << ", planes " << planes);
        const int f = Inset(c, r);
        VxImage parent(width, h + 1, planes);
        FillRandom(parent, 50);
        const VxImage src = parent.GetRoi(0, 0, width, h);
        const VxImage srcBefore = Copy(src);
        VxImage want(width - 2 * f, h - 2 * f, planes);
        RunForm(c.form, want, srcBefore, r);
        VxImage dst = parent.GetRoi(f, f + 1, width - 2 * f, h - 2 * f);
        RunForm(c.form, dst, src, r);
        EXPECT_TRUE(SameImage(Copy(dst), want));
      }
}

TEST(LocalAutoLevels, ThreadCountDoesNotChangeTheResult) {
  VxImage src(520, 300, 1);
  FillRandom(src, 13);
  const int saved = omp_get_max_threads();
  VxImage one, many;
  omp_set_num_threads(1);
  one.LocalAutoLevels(src, 5, true);
  omp_set_num_threads(saved > 1 ? saved : 4);
  many.LocalAutoLevels(src, 5, true);
  omp_set_num_threads(saved);
  EXPECT_TRUE(SameImage(one, many));
}

TEST(LocalAutoLevels, FailedAllocationsReleaseEverything) {
  // Every allocation in turn fails once; each run must end in NO_MEMORY_ERROR, leaving
  // nothing behind (the sanitizer build checks for leaks), until one gets through.
  VxImage src(40, 36, 2);
  FillRandom(src, 17);
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.name);
    bool done = false;
    int failed = 0;
    for (long n = 0; n < 400 && !done; ++n) {
      VxImage dst;
      KitFailAllocationsAfter(n);
      try {
        RunForm(c.form, dst, src, 3);
        done = true;
      } catch (const NO_MEMORY_ERROR&) {
        ++failed;
      } catch (IppStatus st) {  // a kit operation that ran out of scratch
        EXPECT_EQ(st, kStsMemAllocErr);
      }
      KitFailAllocationsAfter(-1);
    }
    EXPECT_TRUE(done);
    EXPECT_GE(failed, 5);  // the run's images and kit blocks
  }
}

}  // namespace
