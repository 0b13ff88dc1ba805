/*
 * Tests the VxImage blends: overlay in its row-kernel, whole-image and pair forms, linear light,
 * alpha composition and the tonal-range blend. Each is checked against worked values and, where
 * the pass order is fixed, against a reference that repeats its float operations, so results must
 * match bit for bit. Refusals are checked through the status a failing call reports, and
 * destinations must come out unchanged. A table of layouts over shared memory checks that an
 * operand is refused exactly when it has a pixel in common with the destination. A last test fails
 * allocations one at a time until each operation gets through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

#include "image/vx_image.h"
#include "tests/support/image_checks.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;
using testing_support::FillRandom;
using testing_support::Px;
using testing_support::SameBits;
using testing_support::SameImage;
using testing_support::StatusOf;

// Every plane of every pixel gets v.
VxImage Constant(int w, int h, int planes, float v) {
  VxImage img(w, h, planes);
  FillImage(img, [v](int, int, int) { return v; });
  return img;
}

// Overlay in the order of the whole-image forms: both branches weighed by the mask.
float OverlayReference(float a, float b) {
  // The mask is 1 above one half, 0 below it, and the base itself at exactly one half, where both
  // branches then count half: base 0.5 and blend 0.3 give multiply 0.3 and screen 1 - 0.7 * 0.5 *
  // 2 = 0.3, so the result is 0.3 * 0.5 + 0.3 * 0.5 = 0.3.
  const float m = a > 0.5f ? 1.0f : (a < 0.5f ? 0.0f : a);
  const float multiply = (b * 2.0f) * a;
  // Written with the operation's own negations and grouping, because the whole-image test compares
  // against this bit for bit.
  const float screen = -((((-b + 1.0f) * (-a + 1.0f)) * 2.0f)) + 1.0f;
  return multiply * (-m + 1.0f) + screen * m;
}

// The three overlay forms behind one signature: dst = overlay(base, blend).
struct OverlayForm {
  const char* name;
  // Takes the destination, the base and the blend, so one loop can drive every form.
  std::function<void(VxImage&, const VxImage&, const VxImage&)> run;
};

const std::vector<OverlayForm>& OverlayForms() {
  static const std::vector<OverlayForm> forms = {
      {"row kernel", [](VxImage& d, const VxImage& a, const VxImage& b) { d.BlendModeOverlay(a, b); }},
      {"whole image", [](VxImage& d, const VxImage& a, const VxImage& b) { d.BlendModeOverlayIpp(a, b); }},
      {"pair",
       [](VxImage& d, const VxImage& a, const VxImage& b) {
         // MakeImagePair is called on a non-const image, so the const operands are cast for it.
         ImagePair pair = const_cast<VxImage&>(a).MakeImagePair(const_cast<VxImage&>(b));
         d.BlendModeOverlayPair(pair);
       }},
  };
  return forms;
}

// ---------------------------------------------------------------- overlay

TEST(BlendOverlay, WorkedValuesInEveryForm) {
  struct Case {
    float base, blend, want;
  } cases[] = {
      {0.25f, 0.8f, 0.4f},  {0.75f, 0.8f, 0.9f},  {0.5f, 0.8f, 0.8f},
      {0.5f, 0.1f, 0.1f},   {0.5f, 0.0f, 0.0f},   {0.0f, 0.7f, 0.0f},
      {1.0f, 0.3f, 1.0f},   {0.4f, 0.5f, 0.4f},   {0.6f, 0.5f, 0.6f},
  };
  // Base 0.25 with blend 0.8 takes the multiply branch, 2 * 0.8 * 0.25 = 0.4; base 0.75 takes the
  // screen branch, 1 - 2 * 0.25 * 0.2 = 0.9; base 0.5 returns the blend; a blend of 0.5 returns
  // the base; base 0 and base 1 return themselves whatever the blend.
  for (const OverlayForm& form : OverlayForms())
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << form.name << " base " << c.base << " blend " << c.blend);
      VxImage base = Constant(7, 3, 1, c.base), blend = Constant(7, 3, 1, c.blend), dst;
      form.run(dst, base, blend);
      ASSERT_EQ(dst.planes, 1);
      ASSERT_EQ(dst.width, 7);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_NEAR(Px(dst, 0, x, y), c.want, 4e-7f);
    }
}

TEST(BlendOverlay, MeetsContinuouslyAtOneHalf) {
  // The floats just below and just above 0.5 take the multiply and the screen branch alone; at
  // exactly 0.5 both branches give the blend, so the three results meet without a jump.
  const float below = std::nextafter(0.5f, 0.0f), above = std::nextafter(0.5f, 1.0f);
  for (const OverlayForm& form : OverlayForms()) {
    SCOPED_TRACE(form.name);
    VxImage base(3, 1, 1), blend = Constant(3, 1, 1, 0.3f), dst;
    FillImage(base, [&](int, int x, int) { return x == 0 ? below : (x == 1 ? 0.5f : above); });
    form.run(dst, base, blend);
    EXPECT_FLOAT_EQ(Px(dst, 0, 0, 0), (0.3f * below) * 2.0f);  // multiply branch
    EXPECT_NEAR(Px(dst, 0, 1, 0), 0.3f, 1e-7f);
    // Screen branch: 1 - 2 * (1 - base) * (1 - 0.3).
    EXPECT_NEAR(Px(dst, 0, 2, 0), 1.0f - ((1.0f - above) * 0.7f) * 2.0f, 1e-7f);
  }
}

TEST(BlendOverlay, WholeImageFormsAgreeBitForBitAndFollowTheirFormula) {
  for (int planes : {1, 3}) {
    SCOPED_TRACE(planes);
    VxImage base(17, 5, planes), blend(17, 5, planes);
    FillRandom(base, 1);
    FillRandom(blend, 2);
    // Some exact halves and extremes in the base.
    FillImage(base, [&](int p, int x, int y) {
      // Every fourth column is exactly 0.5; of the other columns, those with x % 7 == 1 are 0 on
      // even rows and 1 on odd rows, so both ends of the mask and its middle case appear among the
      // random values.
      return x % 4 == 0 ? 0.5f : (x % 7 == 1 ? float(y % 2) : Px(base, p, x, y));
    });
    VxImage ipp, pair;
    ipp.BlendModeOverlayIpp(base, blend);
    ImagePair args = base.MakeImagePair(blend);
    pair.BlendModeOverlayPair(args);
    ASSERT_EQ(ipp.planes, planes);
    // The whole-image and pair forms must agree exactly, and every pixel must also equal the
    // reference bit for bit.
    EXPECT_TRUE(SameImage(ipp, pair));
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x)
          ASSERT_TRUE(SameBits(Px(ipp, p, x, y), OverlayReference(Px(base, p, x, y), Px(blend, p, x, y))))
              << p << " " << x << "," << y;
  }
}

TEST(BlendOverlay, RowKernelFormWritesPlaneZeroOnly) {
  // The destination starts at 7 in all three planes, so any write outside plane 0 would show.
  VxImage base(9, 4, 3), blend(9, 4, 3), dst = Constant(9, 4, 3, 7.0f);
  FillRandom(base, 3);
  FillRandom(blend, 4);
  dst.BlendModeOverlay(base, blend);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) {
      const float a = Px(base, 0, x, y), b = Px(blend, 0, x, y);
      // The row kernel picks a branch with a strict base < 0.5, so exactly 0.5 takes the screen
      // branch, which gives the blend there as well.
      const float want = a < 0.5f ? (b * a) * 2.0f : 1.0f - ((1.0f - a) * (1.0f - b)) * 2.0f;
      EXPECT_FLOAT_EQ(Px(dst, 0, x, y), want);
      EXPECT_EQ(Px(dst, 1, x, y), 7.0f);
      EXPECT_EQ(Px(dst, 2, x, y), 7.0f);
    }
}

TEST(BlendOverlay, OnePlaneBaseServesEveryPlaneOfTheBlend) {
  VxImage base(6, 3, 1), blend(6, 3, 3);
  FillRandom(base, 5);
  FillRandom(blend, 6);
  for (const OverlayForm& form : OverlayForms()) {
    // The row kernel writes plane 0 only, so it cannot serve a three-plane blend.
    if (std::string(form.name) == "row kernel") continue;
    SCOPED_TRACE(form.name);
    VxImage dst(6, 3, 3);
    form.run(dst, base, blend);
    // Each plane of the result must equal the one-plane base overlaid on that blend plane alone.
    for (int p = 0; p < 3; ++p) {
      VxImage plane;
      plane.CopyFrom(blend.GetPlane(p));
      VxImage single;
      form.run(single, base, plane);
      VxImage got;
      got.CopyFrom(dst.GetPlane(p));
      EXPECT_TRUE(SameImage(got, single)) << "plane " << p;
    }
  }
}

TEST(BlendOverlay, InPlaceWhereTheFormAllowsIt) {
  VxImage base(13, 4, 2), blend(13, 4, 2);
  FillRandom(base, 7);
  FillRandom(blend, 8);
  VxImage want;
  // The reference goes into a separate image before either in-place run.
  want.BlendModeOverlayIpp(base, blend);

  // The whole-image form copies its base first, so the base may be the destination.
  VxImage running;
  running.CopyFrom(base);
  running.BlendModeOverlayIpp(running, blend);
  EXPECT_TRUE(SameImage(running, want));

  // The row-kernel form is pixel by pixel: either operand may be the destination.
  VxImage kernelWant;
  kernelWant.BlendModeOverlay(base, blend);
  VxImage onBase, onBlend;
  onBase.CopyFrom(base);
  onBlend.CopyFrom(blend);
  onBase.BlendModeOverlay(onBase, blend);
  onBlend.BlendModeOverlay(base, onBlend);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 13; ++x) {
      EXPECT_TRUE(SameBits(Px(onBase, 0, x, y), Px(kernelWant, 0, x, y)));
      EXPECT_TRUE(SameBits(Px(onBlend, 0, x, y), Px(kernelWant, 0, x, y)));
    }
}

TEST(BlendOverlay, RowKernelFormOnViewsAndWrappedBuffers) {
  // A 5-pixel-wide wrapped buffer has no row padding and a view has its parent's step: the
  // result must match owned images and stay inside the destination's region.
  const int w = 5, h = 3;
  VxImage base(w, h, 1), blend(w, h, 1);
  FillRandom(base, 9);
  FillRandom(blend, 10);
  VxImage want;
  want.BlendModeOverlay(base, blend);

  // dstBuf starts at -1, so any float the kernel leaves unwritten stands out against the expected
  // values.
  std::vector<float> baseBuf(w * h), blendBuf(w * h), dstBuf(w * h, -1.0f);
  base.CopyToPacked(baseBuf.data());
  blend.CopyToPacked(blendBuf.data());
  // Wrapping the packed vectors gives images whose rows are exactly w floats apart.
  VxImage wrappedBase(baseBuf.data(), ImageSize{w, h}, 1);
  VxImage wrappedBlend(blendBuf.data(), ImageSize{w, h}, 1);
  VxImage wrappedDst(dstBuf.data(), ImageSize{w, h}, 1);
  wrappedDst.BlendModeOverlay(wrappedBase, wrappedBlend);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_TRUE(SameBits(dstBuf[y * w + x], Px(want, 0, x, y)));

  // The parent is 4 columns and 2 rows larger and filled with -1; the 5 by 3 view at (1, 1) must
  // change only its own pixels, so every parent pixel outside it must still be -1.
  VxImage parent = Constant(w + 4, h + 2, 1, -1.0f);
  VxImage view = parent.GetRoi(1, 1, w, h);
  view.BlendModeOverlay(base, blend);
  for (int y = 0; y < h + 2; ++y)
    for (int x = 0; x < w + 4; ++x) {
      const bool inside = x >= 1 && x < w + 1 && y >= 1 && y < h + 1;
      EXPECT_TRUE(SameBits(Px(parent, 0, x, y), inside ? Px(want, 0, x - 1, y - 1) : -1.0f))
          << x << "," << y;
    }
}

TEST(BlendOverlay, RowKernelFormOnOverlappingViewsOfOneImage) {
  // Views 8 wide at column 4 or 0 have rows on 16 bytes and whole groups of four, so the
  // kernel could run on them where they stand. An operand that overlaps the destination
  // without being it must still give the result of separate images.
  struct Case {
    const char* name;
    int x, y;  // the operand's corner; the destination's is (4, 1)
    bool isBase;
  } cases[] = {
      {"base a row above", 4, 0, true},         {"blend a row above", 4, 0, false},
      {"base four columns left", 0, 1, true},   {"blend a row below", 4, 2, false},
      {"base is the destination", 4, 1, true},  {"blend is the destination", 4, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage parent(16, 12, 1), other(8, 8, 1);
    FillRandom(parent, 42);
    FillRandom(other, 43);
    VxImage operandBefore, want;
    // The operand's values are copied out before the run, so want is what separate images would
    // give.
    operandBefore.CopyFrom(parent.GetRoi(c.x, c.y, 8, 8));
    if (c.isBase)
      want.BlendModeOverlay(operandBefore, other);
    else
      want.BlendModeOverlay(other, operandBefore);
    // dst covers columns 4 to 11 and rows 1 to 8 of the parent, so a view a row above or below
    // overlaps seven of its rows, a view four columns left overlaps its first four columns, and
    // two cases use the destination's own view.
    VxImage dst = parent.GetRoi(4, 1, 8, 8), operand = parent.GetRoi(c.x, c.y, 8, 8);
    if (c.isBase)
      dst.BlendModeOverlay(operand, other);
    else
      dst.BlendModeOverlay(other, operand);
    VxImage got;
    got.CopyFrom(dst);
    EXPECT_TRUE(SameImage(got, want));
  }
}

TEST(BlendOverlay, RefusesWhatThePassesCannotServe) {
  // A default-constructed VxImage is empty and serves as the empty operand.
  VxImage three(4, 2, 3), one(4, 2, 1), two(4, 2, 2), wide(5, 2, 1), empty;
  FillRandom(three, 11);
  FillRandom(one, 12);
  FillRandom(two, 13);
  FillRandom(wide, 14);
  struct Case {
    const char* name;
    std::function<void()> run;
    IppStatus status;
  } cases[] = {
      {"empty base", [&] { VxImage d; d.BlendModeOverlay(empty, one); }, kStsSizeErr},
      {"empty blend", [&] { VxImage d; d.BlendModeOverlayIpp(one, empty); }, kStsSizeErr},
      {"blend of another size", [&] { VxImage d; d.BlendModeOverlay(one, wide); }, kStsSizeErr},
      {"base of another size", [&] { VxImage d(4, 2, 1); d.BlendModeOverlayIpp(wide, one); },
       kStsSizeErr},
      // An empty destination takes the base's single plane; the blend has three.
      {"one-plane base, three-plane blend, empty destination",
       [&] { VxImage d; d.BlendModeOverlayIpp(one, three); }, kStsSizeErr},
      {"two-plane base, three-plane blend",
       [&] { VxImage d(4, 2, 3); d.BlendModeOverlayIpp(two, three); }, kStsSizeErr},
      {"blend count differs from destination",
       [&] { VxImage d(4, 2, 2); d.BlendModeOverlayIpp(one, three); }, kStsSizeErr},
      {"pair with a null image",
       [&] { VxImage d; d.BlendModeOverlayPair(ImagePair{&one, nullptr}); }, kStsNullPtrErr},
      {"pair count mismatch", [&] { VxImage d; d.BlendModeOverlayPair(ImagePair{&one, &three}); },
       kStsSizeErr},
  };
  // StatusOf reports the status a call fails with, so each case names its exact refusal: sizes and
  // plane counts give kStsSizeErr, and a null image in the pair gives kStsNullPtrErr.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusOf(c.run), c.status);
  }
}

TEST(BlendOverlay, RefusesADestinationThatIsAnOperandItOverwritesFirst) {
  VxImage base(8, 3, 3), blend(8, 3, 3);
  FillRandom(base, 15);
  FillRandom(blend, 16);
  VxImage before;
  before.CopyFrom(blend);
  // The base may be the destination of the whole-image form, but the blend may not, either
  // directly or through a view covering all of it.
  EXPECT_EQ(StatusOf([&] { blend.BlendModeOverlayIpp(base, blend); }), kStsBadArgErr);
  VxImage view = blend.GetRoi(0, 0, 8, 3);
  EXPECT_EQ(StatusOf([&] { view.BlendModeOverlayIpp(base, blend); }), kStsBadArgErr);
  // The pair form refuses a destination that is either of its two images.
  EXPECT_EQ(StatusOf([&] { base.BlendModeOverlayPair(base.MakeImagePair(blend)); }), kStsBadArgErr);
  EXPECT_EQ(StatusOf([&] { blend.BlendModeOverlayPair(base.MakeImagePair(blend)); }), kStsBadArgErr);
  // Each refusal comes before anything is written, so the blend keeps its values.
  EXPECT_TRUE(SameImage(blend, before));
}

// ---------------------------------------------------------------- shared pixels

// One image of w x h over buf, plane i starting offsets[i] floats in, rows stepFloats apart:
// a wrapped image whose own arrays are pointed where the case needs them.
VxImage Laid(float* buf, int w, int h, int stepFloats, std::initializer_list<int> offsets) {
  // The image is wrapped first, then each plane's pointer and row step are replaced; steps are in
  // bytes, four per float.
  VxImage img(buf, ImageSize{w, h}, int(offsets.size()));
  int i = 0;
  for (int offset : offsets) {
    img.data[i] = buf + offset;
    img.steps[i] = stepFloats * 4;
    ++i;
  }
  return img;
}

// A destination and the operand it is checked against, laid out in one piece of memory.
struct Layout {
  // 1024 zeroed floats for the cases that lay images over shared memory.
  std::vector<float> buffer = std::vector<float>(1024, 0.0f);
  VxImage parent, middle, first, second;
  // The destination is first and the checked operand second unless a case points operand
  // elsewhere.
  VxImage* dst = &first;
  VxImage* operand = &second;
};

struct OverlapCase {
  const char* name;
  bool shared;
  std::function<void(Layout&)> build;
};

// Regions of one image that do or do not have a pixel in common. Most of the pairs that
// share none still have overlapping byte spans.
const std::vector<OverlapCase>& OverlapCases() {
  // Gives two w by h views of one 20 by 12 image, the destination at (dx, dy) and the operand at
  // (ox, oy).
  auto rois = [](int dx, int dy, int ox, int oy, int w, int h) {
    return [=](Layout& l) {
      l.parent = VxImage(20, 12, 1);
      l.first = l.parent.GetRoi(dx, dy, w, h);
      l.second = l.parent.GetRoi(ox, oy, w, h);
    };
  };
  // Four-float rows over the buffer, each image with its own row step (in floats).
  auto rows = [](int dstStep, int opOffset, int opStep) {
    // Destination rows start at 0, dstStep, 2 * dstStep and 3 * dstStep floats, operand rows at
    // opOffset plus multiples of opStep, each four floats long. rows(8, 4, 12) puts them at 0, 8,
    // 16, 24 and 4, 16, 28, 40, meeting at 16; rows(12, 8, 20) puts them at 0, 12, 24, 36 and 8,
    // 28, 48, 68, so they never meet.
    return [=](Layout& l) {
      l.first = Laid(l.buffer.data(), 4, 4, dstStep, {0});
      l.second = Laid(l.buffer.data(), 4, 4, opStep, {opOffset});
    };
  };
  // Worked corners: a 6 by 4 destination at (5, 3) covers columns 5 to 10 and rows 3 to 6, so a 6
  // by 4 operand at (0, 0) shares only (5, 3). In the other cases, rows 0 to 3 meet rows 3 to 6 in
  // one row, and columns 0 to 9 meet columns 9 to 18 in one column.
  static const std::vector<OverlapCase> cases = {
      {"side by side", false, rois(0, 0, 10, 0, 10, 4)},
      {"side by side, swapped", false, rois(10, 0, 0, 0, 10, 4)},
      {"side by side where each row ends as the other's begins", false,
       [](Layout& l) {
         // In a packed 20-wide image, the first region's row y ends just before the second's row y
         // starts, and the second's row ends just before the first's next row begins, so their
         // byte spans interleave without a shared float.
         l.parent = VxImage(l.buffer.data(), ImageSize{20, 4}, 1);
         l.first = l.parent.GetRoi(0, 0, 10, 4);
         l.second = l.parent.GetRoi(10, 0, 10, 4);
       }},
      {"above and below", false, rois(0, 0, 0, 4, 10, 4)},
      {"one row apart", false, rois(0, 0, 0, 5, 10, 4)},
      {"beside and one row down", false, rois(0, 0, 10, 1, 10, 4)},
      {"diagonal neighbours", false, rois(5, 3, 11, 7, 6, 4)},
      {"sharing one row", true, rois(0, 0, 0, 3, 10, 4)},
      {"one pixel at the top-left corner", true, rois(5, 3, 0, 0, 6, 4)},
      {"one pixel at the top-right corner", true, rois(5, 3, 10, 0, 6, 4)},
      {"one pixel at the bottom-left corner", true, rois(5, 3, 0, 6, 6, 4)},
      {"one pixel at the bottom-right corner", true, rois(5, 3, 10, 6, 6, 4)},
      {"one column in common", true, rois(0, 0, 9, 0, 10, 4)},
      {"identical image", true,
       [](Layout& l) {
         l.first = VxImage(6, 4, 2);
         // The operand is the destination object itself.
         l.operand = &l.first;
       }},
      {"an image and a view of all of it", true,
       [](Layout& l) {
         l.first = VxImage(6, 4, 1);
         // A view covering the whole image shares every pixel without being the same object.
         l.second = l.first.GetRoi(0, 0, 6, 4);
       }},
      {"views of a view, side by side", false,
       [](Layout& l) {
         l.parent = VxImage(20, 12, 1);
         l.middle = l.parent.GetRoi(2, 2, 12, 6);
         l.first = l.middle.GetRoi(0, 0, 6, 6);
         // Both are views of the middle view, so their offsets add up through two levels.
         l.second = l.middle.GetRoi(6, 0, 6, 6);
       }},
      {"a view of a view and a view of the parent, one corner", true,
       [](Layout& l) {
         l.parent = VxImage(20, 12, 1);
         l.middle = l.parent.GetRoi(2, 2, 12, 6);
         l.first = l.middle.GetRoi(0, 1, 6, 5);   // parent (2, 3) to (7, 7)
         l.second = l.parent.GetRoi(7, 7, 6, 5);  // parent (7, 7) to (12, 11)
       }},
      {"different planes of one image", false,
       [](Layout& l) {
         l.parent = VxImage(7, 3, 3);
         // Planes of one image share no pixel even though they sit in one allocation.
         l.first = l.parent.GetPlane(0);
         l.second = l.parent.GetPlane(1);
       }},
      {"planes that follow each other in one buffer", false,
       [](Layout& l) {
         // Plane 1 is the destination and plane 0 the operand, both inside the one wrapped buffer.
         l.parent = VxImage(l.buffer.data(), ImageSize{7, 3}, 2);
         l.first = l.parent.GetPlane(1);
         l.second = l.parent.GetPlane(0);
       }},
      {"the operand's plane 0 is the destination's plane 1", true,
       [](Layout& l) {
         l.first = VxImage(7, 3, 2);
         // Laid with both planes at offset 0 and the destination's row step converted to floats;
         // plane 0 is then pointed at the destination's plane 1, so the two images share pixels
         // though they are different objects.
         l.second = Laid(l.buffer.data(), 7, 3, l.first.steps[0] / 4, {0, 0});
         l.second.data[0] = l.first.data[1];
       }},
      {"interleaved rows of one step", false, rows(8, 4, 8)},
      {"interleaved rows, steps of two and four rows", false, rows(8, 4, 16)},
      {"steps of two and three rows meeting in one row", true, rows(8, 4, 12)},
      {"steps of three and five rows, never meeting", false, rows(12, 8, 20)},
      {"steps of three and five rows meeting in one row", true, rows(12, 4, 20)},
      {"rows half a row out of line", true, rows(8, 2, 8)},
      {"a rectangle running past its row into the next row", true,
       [](Layout& l) {
         // The second region starts at column 6 of an 8-wide image and is 4 wide, so the last two
         // floats of each of its rows fall in columns 0 and 1 of the next row, inside the first
         // region (rows 1 to 3, columns 0 to 3).
         l.parent = VxImage(l.buffer.data(), ImageSize{8, 4}, 1);
         l.first = l.parent.GetRoi(0, 1, 4, 3);
         l.second = l.parent.GetRoi(6, 0, 4, 3);
       }},
  };
  return cases;
}

// Every operation whose destination must not share pixels with one of its operands, with
// that operand in the middle and an unrelated image for the rest.
struct CheckedForm {
  const char* name;
  std::function<void(VxImage&, const VxImage&, const VxImage&)> run;
};

const std::vector<CheckedForm>& CheckedForms() {
  // Each form puts the operand under test in the slot the entry's name gives and the unrelated
  // image in the remaining slot.
  static const std::vector<CheckedForm> forms = {
      {"overlay whole image, the blend",
       [](VxImage& d, const VxImage& op, const VxImage& other) { d.BlendModeOverlayIpp(other, op); }},
      {"overlay pair, the base",
       [](VxImage& d, const VxImage& op, const VxImage& other) {
         d.BlendModeOverlayPair(ImagePair{const_cast<VxImage*>(&op), const_cast<VxImage*>(&other)});
       }},
      {"overlay pair, the blend",
       [](VxImage& d, const VxImage& op, const VxImage& other) {
         d.BlendModeOverlayPair(ImagePair{const_cast<VxImage*>(&other), const_cast<VxImage*>(&op)});
       }},
      {"linear light, the base",
       [](VxImage& d, const VxImage& op, const VxImage& other) {
         d.BlendModeLinearLight(BlendArgs{const_cast<VxImage*>(&other), const_cast<VxImage*>(&op), 0.35f});
       }},
      {"tonal range, the source",
       [](VxImage& d, const VxImage& op, const VxImage& other) {
         d.TonalRangeBlendFrom(op, other, 0.2f, 0.5f, 0.9f);
       }},
  };
  return forms;
}

TEST(BlendSharedPixels, RefusedOnlyWhenAPixelIsReallyShared) {
  // Each case and form gets fresh seeds, so the images differ between iterations of the loop but
  // are the same from one test run to the next.
  uint32_t seed = 100;
  for (const OverlapCase& c : OverlapCases())
    for (const CheckedForm& form : CheckedForms()) {
      SCOPED_TRACE(testing::Message() << c.name << " / " << form.name);
      Layout l;
      c.build(l);
      VxImage& dst = *l.dst;
      const VxImage& operand = *l.operand;
      ASSERT_EQ(dst.width, operand.width);
      ASSERT_EQ(dst.height, operand.height);
      // The operand is filled after the destination, so in shared layouts the shared pixels hold
      // the operand's values; both snapshots are taken after both fills.
      FillRandom(dst, ++seed);
      FillRandom(*l.operand, ++seed);
      VxImage other(dst.Size(), dst.planes);
      FillRandom(other, ++seed);
      VxImage dstBefore, operandBefore;
      dstBefore.CopyFrom(dst);
      operandBefore.CopyFrom(operand);

      if (c.shared) {
        // A refused call must leave both images exactly as they were.
        EXPECT_EQ(StatusOf([&] { form.run(dst, operand, other); }), kStsBadArgErr);
        EXPECT_TRUE(SameImage(dst, dstBefore));
        EXPECT_TRUE(SameImage(operand, operandBefore));
        continue;
      }
      VxImage want(dst.Size(), dst.planes);
      // The expected result comes from the operand's snapshot and a separate destination, so it is
      // what the call would give with no overlap at all.
      form.run(want, operandBefore, other);
      EXPECT_NO_THROW(form.run(dst, operand, other));
      EXPECT_TRUE(SameImage(dst, want));
      // The destination may share byte spans with the operand, so the operand must come out
      // unchanged after the destination is written.
      EXPECT_TRUE(SameImage(operand, operandBefore));
    }
}

// ---------------------------------------------------------------- linear light

TEST(BlendLinearLight, WorkedValues) {
  struct Case {
    const char* name;
    float base, blend, opacity, want, tolerance;
  } cases[] = {
      {"opacity 0 returns the base", 0.8f, 0.9f, 0.0f, 0.8f, 0.0f},
      {"opacity 0 returns the base (dark blend)", 0.3f, 0.1f, 0.0f, 0.3f, 0.0f},
      {"opacity 1 is not clamped", 0.8f, 0.9f, 1.0f, 1.6f, 2e-7f},
      {"opacity 1 below zero", 0.1f, 0.2f, 1.0f, -0.5f, 2e-7f},
      {"blend 0.5 returns the base", 0.25f, 0.5f, 0.37f, 0.25f, 1e-7f},
      {"blend 0.5 returns the base, opacity 1", 0.75f, 0.5f, 1.0f, 0.75f, 1e-7f},
      {"half opacity", 0.4f, 0.8f, 0.5f, 0.4f + 0.5f * 0.6f, 2e-7f},
  };
  // The result is (2 * blend + base - 1) * opacity + base * (1 - opacity), unclamped. Base 0.8 and
  // blend 0.9 at opacity 1 give 1.6, base 0.1 and blend 0.2 give -0.5, and base 0.4 with blend 0.8
  // at half opacity gives 0.5 + 0.2 = 0.7. A blend of 0.5 cancels the first term, so the base
  // comes back at any opacity.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage base = Constant(6, 2, 2, c.base), blend = Constant(6, 2, 2, c.blend), dst;
    // MakeBlendArgs is called on the blend, with the base as its argument.
    dst.BlendModeLinearLight(blend.MakeBlendArgs(base, c.opacity));
    ASSERT_EQ(dst.planes, 2);
    for (int p = 0; p < 2; ++p)
      for (int x = 0; x < 6; ++x) EXPECT_NEAR(Px(dst, p, x, 1), c.want, c.tolerance);
  }
}

TEST(BlendLinearLight, FollowsItsPassOrderBitForBit) {
  VxImage base(11, 3, 3), blend(11, 3, 3), dst;
  FillRandom(base, 17);
  FillRandom(blend, 18);
  const float x = 0.3f;
  dst.BlendModeLinearLight(blend.MakeBlendArgs(base, x));
  const float keep = 1.0f - x;
  for (int p = 0; p < 3; ++p)
    for (int yy = 0; yy < 3; ++yy)
      for (int xx = 0; xx < 11; ++xx) {
        const float a = Px(base, p, xx, yy), b = Px(blend, p, xx, yy);
        // Same grouping as the operation: the blend doubled, the base added, one subtracted, times
        // the opacity, then the base weighted by 1 - opacity added.
        const float want = ((((b * 2.0f) + a) - 1.0f) * x) + a * keep;
        ASSERT_TRUE(SameBits(Px(dst, p, xx, yy), want));
      }
}

TEST(BlendLinearLight, DestinationMayBeTheBlendButNotTheBase) {
  VxImage base(9, 2, 1), blend(9, 2, 1);
  FillRandom(base, 19);
  FillRandom(blend, 20);
  VxImage want;
  want.BlendModeLinearLight(blend.MakeBlendArgs(base, 0.6f));
  VxImage onBlend;
  onBlend.CopyFrom(blend);
  // The destination is the blend itself, which is allowed.
  onBlend.BlendModeLinearLight(onBlend.MakeBlendArgs(base, 0.6f));
  EXPECT_TRUE(SameImage(onBlend, want));

  // A destination one row below the blend in one image gets the result from the blend's
  // values, not from the rows it has already written.
  VxImage parent(24, 20, 2), under(24, 19, 2);
  FillRandom(parent, 40);
  FillRandom(under, 41);
  VxImage blendBefore, shiftedWant;
  blendBefore.CopyFrom(parent.GetRoi(0, 0, 24, 19));
  shiftedWant.BlendModeLinearLight(blendBefore.MakeBlendArgs(under, 0.7f));
  // over starts one row below shiftedBlend in the same parent, so each destination row is the
  // blend's next row; the result must still come from the blend's values as they were before the
  // call.
  VxImage over = parent.GetRoi(0, 1, 24, 19), shiftedBlend = parent.GetRoi(0, 0, 24, 19);
  over.BlendModeLinearLight(shiftedBlend.MakeBlendArgs(under, 0.7f));
  VxImage shiftedGot;
  shiftedGot.CopyFrom(over);
  EXPECT_TRUE(SameImage(shiftedGot, shiftedWant));
  // Row 0 of the parent belongs to the blend alone and must be untouched.
  for (int p = 0; p < 2; ++p)
    for (int x = 0; x < 24; ++x) EXPECT_EQ(Px(parent, p, x, 0), Px(blendBefore, p, x, 0));

  // The base may not be the destination.
  EXPECT_EQ(StatusOf([&] { base.BlendModeLinearLight(blend.MakeBlendArgs(base, 0.6f)); }),
            kStsBadArgErr);

  VxImage three(9, 2, 3), d;
  EXPECT_EQ(StatusOf([&] { d.BlendModeLinearLight(three.MakeBlendArgs(base, 0.5f)); }),
            kStsSizeErr);
  // A refusal leaves an empty destination empty rather than resizing it.
  EXPECT_TRUE(d.IsEmpty());
  // A null second image is refused with kStsNullPtrErr.
  EXPECT_EQ(StatusOf([&] { d.BlendModeLinearLight(BlendArgs{&blend, nullptr, 0.5f}); }),
            kStsNullPtrErr);
}

// ---------------------------------------------------------------- alpha composition

TEST(AlphaCompose, WorkedValuesAndInPlaceForm) {
  VxImage p = Constant(5, 2, 1, 0.8f), q = Constant(5, 2, 1, 0.4f);
  VxImage dst = Constant(5, 2, 1, 0.0f);
  // The result is alpha * p + (1 - alpha) * q: 0.25 * 0.8 + 0.75 * 0.4 = 0.5.
  dst.AlphaComposeFrom(p, q, 0.25f);
  EXPECT_FLOAT_EQ(Px(dst, 0, 4, 1), 0.25f * 0.8f + 0.75f * 0.4f);
  dst.AlphaComposeFrom(p, q, 1.0f);
  // At alpha 1 the q term is zero, so the result is exactly p.
  EXPECT_EQ(Px(dst, 0, 4, 1), 0.8f);

  // In place: this plays p.
  VxImage running = Constant(5, 2, 1, 0.8f);
  running.AlphaCompose(q, 0.25f);
  EXPECT_FLOAT_EQ(Px(running, 0, 0, 0), 0.25f * 0.8f + 0.75f * 0.4f);
  // q may be this image too.
  running.AlphaCompose(running, 0.3f);
  // With p and q the same image, the result is 0.3v + 0.7v, which equals v within float rounding.
  EXPECT_FLOAT_EQ(Px(running, 0, 0, 0), 0.25f * 0.8f + 0.75f * 0.4f);
}

TEST(AlphaCompose, PlaneZeroOnlyAndRefusals) {
  VxImage p = Constant(4, 3, 2, 1.0f), q = Constant(4, 3, 2, 0.0f), dst = Constant(4, 3, 2, 9.0f);
  dst.AlphaComposeFrom(p, q, 0.5f);
  // Plane 0 gets 0.5 * 1 + 0.5 * 0; plane 1 keeps the 9 it started with.
  EXPECT_EQ(Px(dst, 0, 3, 2), 0.5f);
  EXPECT_EQ(Px(dst, 1, 3, 2), 9.0f);

  VxImage empty, other(5, 3, 1);
  EXPECT_EQ(StatusOf([&] { empty.AlphaComposeFrom(p, q, 0.5f); }), kStsSizeErr);
  EXPECT_EQ(StatusOf([&] { empty.AlphaCompose(q, 0.5f); }), kStsSizeErr);
  // A refused call leaves the empty image empty.
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(StatusOf([&] { dst.AlphaComposeFrom(p, empty, 0.5f); }), kStsSizeErr);
  EXPECT_EQ(StatusOf([&] { dst.AlphaComposeFrom(other, q, 0.5f); }), kStsSizeErr);
  EXPECT_EQ(StatusOf([&] { dst.AlphaCompose(other, 0.5f); }), kStsSizeErr);
}

// ---------------------------------------------------------------- tonal range

// M in the order the operation builds it, from the luma y.
float MaskReference(float y, float shadows, float midtones, float highlights) {
  const float y2 = y * 2.0f;
  // s falls from 1 at luma 0 to 0 at one half, and h rises from 0 at one half to 1 at luma 1. The
  // midtone weight is 1 - s - h, written as (s + h - 1) * -midtones. Luma 0.25 with the worked
  // values gives s 0.5, h 0 and a mask of 0.15 + 0.3 = 0.45.
  const float s = std::max(-y2 + 1.0f, 0.0f);
  const float h = std::max(y2 - 1.0f, 0.0f);
  const float mid = ((s + h) - 1.0f) * -midtones;
  const float m = ((s * shadows) + (h * highlights)) + mid;
  // The mask is clamped to [0, 1].
  return m > 1.0f ? 1.0f : (m < 0.0f ? 0.0f : m);
}

TEST(TonalRangeBlend, MaskWorkedValues) {
  struct Case {
    const char* name;
    float luma, shadows, midtones, highlights, mask;
  } cases[] = {
      {"luma 0 takes the shadows", 0.0f, 0.3f, 0.6f, 0.9f, 0.3f},
      {"luma 0.5 takes the midtones", 0.5f, 0.3f, 0.6f, 0.9f, 0.6f},
      {"luma 1 takes the highlights", 1.0f, 0.3f, 0.6f, 0.9f, 0.9f},
      {"luma 0.25 halves shadows and midtones", 0.25f, 0.3f, 0.6f, 0.9f, 0.45f},
      {"luma 0.75 halves midtones and highlights", 0.75f, 0.3f, 0.6f, 0.9f, 0.75f},
      {"shadows 2 clamp to 1", 0.0f, 2.0f, 0.0f, 0.0f, 1.0f},
      {"negative highlights clamp to 0", 1.0f, 0.0f, 0.0f, -1.0f, 0.0f},
  };
  // With this fixed other the result is mask * 0.125 + (1 - mask) * luma, so luma 0 with shadows
  // 0.3 gives 0.0375.
  const float other = 0.125f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A one-plane source is its own luma.
    VxImage src = Constant(7, 2, 1, c.luma), oth = Constant(7, 2, 1, other), dst;
    dst.TonalRangeBlendFrom(src, oth, c.shadows, c.midtones, c.highlights);
    ASSERT_EQ(dst.planes, 1);
    const float want = c.mask * other + (1.0f - c.mask) * c.luma;
    for (int x = 0; x < 7; ++x) EXPECT_NEAR(Px(dst, 0, x, 1), want, 1e-7f);
  }
}

TEST(TonalRangeBlend, ThreePlaneSourceMixesEveryPlaneWithOneLumaMask) {
  VxImage src(9, 3, 3), other(9, 3, 3), dst;
  FillRandom(src, 21);
  FillRandom(other, 22);
  const float sh = 0.9f, mi = 0.2f, hi = 0.6f;
  dst.TonalRangeBlendFrom(src, other, sh, mi, hi);
  ASSERT_EQ(dst.planes, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) {
      // Luma adds 0.299, 0.587 and 0.114 times planes 0, 1 and 2 in that order, as the operation
      // does, since the comparison is bit for bit.
      const float luma = (0.299f * Px(src, 0, x, y) + 0.587f * Px(src, 1, x, y)) + 0.114f * Px(src, 2, x, y);
      const float m = MaskReference(luma, sh, mi, hi);
      for (int p = 0; p < 3; ++p) {
        // One mask per pixel, applied to all three planes.
        const float want = Px(other, p, x, y) * m + Px(src, p, x, y) * (-m + 1.0f);
        ASSERT_TRUE(SameBits(Px(dst, p, x, y), want)) << p << " " << x << "," << y;
      }
    }
}

TEST(TonalRangeBlend, OnePlaneOtherAndTheOtherAsDestination) {
  VxImage src(6, 4, 3), other1(6, 4, 1);
  FillRandom(src, 23);
  FillRandom(other1, 24);
  VxImage spread(6, 4, 3);
  // spread holds the one-plane other in each of its three planes.
  for (int p = 0; p < 3; ++p) {
    VxImage plane = spread.GetPlane(p);
    plane.CopyFrom(other1);
  }
  VxImage want, got;
  want.TonalRangeBlendFrom(src, spread, 0.1f, 0.5f, 0.8f);
  got.TonalRangeBlendFrom(src, other1, 0.1f, 0.5f, 0.8f);
  // A one-plane other serves every plane of the source as if it had been copied into each one.
  EXPECT_TRUE(SameImage(got, want));

  // The other image is copied before anything is written, so it may be the destination.
  spread.TonalRangeBlendFrom(src, spread, 0.1f, 0.5f, 0.8f);
  EXPECT_TRUE(SameImage(spread, want));
}

TEST(TonalRangeBlend, OtherPlaneCountsTakeTheMaskOfPlaneZero) {
  VxImage src(5, 2, 2), other(5, 2, 2), dst;
  FillRandom(src, 25);
  FillRandom(other, 26);
  // With two planes the mask comes from plane 0 alone, not from a weighted luma.
  dst.TonalRangeBlendFrom(src, other, 1.0f, 0.0f, 0.5f);
  ASSERT_EQ(dst.planes, 2);
  for (int x = 0; x < 5; ++x) {
    const float m = MaskReference(Px(src, 0, x, 1), 1.0f, 0.0f, 0.5f);
    for (int p = 0; p < 2; ++p)
      EXPECT_TRUE(SameBits(Px(dst, p, x, 1), Px(other, p, x, 1) * m + Px(src, p, x, 1) * (-m + 1.0f)));
  }
}

TEST(TonalRangeBlend, Refusals) {
  VxImage src(4, 2, 3), two(4, 2, 2), one(4, 2, 1), wide(6, 2, 3), empty;
  FillRandom(src, 27);
  FillRandom(two, 28);
  FillRandom(one, 29);
  FillRandom(wide, 30);
  struct Case {
    const char* name;
    std::function<void()> run;
    IppStatus status;
  } cases[] = {
      {"destination is the source", [&] { src.TonalRangeBlendFrom(src, one, 1, 1, 1); },
       kStsBadArgErr},
      {"destination is a view of the source",
       [&] { VxImage v = src.GetRoi(0, 0, 4, 2); v.TonalRangeBlendFrom(src, one, 1, 1, 1); },
       kStsBadArgErr},
      {"other with two planes for three",
       [&] { VxImage d; d.TonalRangeBlendFrom(src, two, 1, 1, 1); }, kStsSizeErr},
      {"destination count differs",
       [&] { VxImage d(4, 2, 1); d.TonalRangeBlendFrom(src, one, 1, 1, 1); }, kStsSizeErr},
      {"other of another size", [&] { VxImage d; d.TonalRangeBlendFrom(src, wide, 1, 1, 1); },
       kStsSizeErr},
      {"empty source", [&] { VxImage d; d.TonalRangeBlendFrom(empty, one, 1, 1, 1); }, kStsSizeErr},
      {"empty other", [&] { VxImage d; d.TonalRangeBlendFrom(src, empty, 1, 1, 1); }, kStsSizeErr},
  };
  // The source may not share pixels with the destination, and the other must have either one plane
  // or the source's count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusOf(c.run), c.status);
  }
}

// ---------------------------------------------------------------- memory

TEST(Blends, AllocationFailuresReleaseEverything) {
  VxImage a(16, 8, 3), b(16, 8, 3), one(16, 8, 1), one2(16, 8, 1);
  FillRandom(a, 31);
  FillRandom(b, 32);
  FillRandom(one, 33);
  FillRandom(one2, 34);
  // Plane views of the three-plane images, so the row kernel also runs on views.
  const VxImage a0 = a.GetPlane(0), b0 = b.GetPlane(0);
  struct Case {
    const char* name;
    std::function<void(VxImage&)> run;
  } cases[] = {
      // One-plane operands: the row-kernel form leaves further planes unwritten.
      {"overlay row kernel", [&](VxImage& d) { d.BlendModeOverlay(one, one2); }},
      {"overlay row kernel on views", [&](VxImage& d) { d.BlendModeOverlay(a0, b0); }},
      {"overlay whole image", [&](VxImage& d) { d.BlendModeOverlayIpp(a, b); }},
      {"overlay pair", [&](VxImage& d) { d.BlendModeOverlayPair(a.MakeImagePair(b)); }},
      {"linear light", [&](VxImage& d) { d.BlendModeLinearLight(b.MakeBlendArgs(a, 0.4f)); }},
      {"tonal range", [&](VxImage& d) { d.TonalRangeBlendFrom(a, one, 0.2f, 0.4f, 0.6f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage want;
    c.run(want);
    bool succeeded = false;
    // Allocations may succeed 0, 1, 2 and so on up to 63 times before failing. The first count
    // that lets the operation finish ends the loop, and every earlier attempt must end in
    // NO_MEMORY_ERROR; any other exception escapes and fails the test.
    for (long allowed = 0; allowed < 64 && !succeeded; ++allowed) {
      VxImage d;
      KitFailAllocationsAfter(allowed);
      try {
        c.run(d);
        succeeded = true;
      } catch (const NO_MEMORY_ERROR&) {
      }
      // Turned off again before the check, so the test's own comparisons allocate freely.
      KitFailAllocationsAfter(-1);
      if (succeeded) {
        // The run that gets through must give the same image as an unrestricted run.
        EXPECT_TRUE(SameImage(d, want));
      }
    }
    // The operation must finish within 64 allowed allocations.
    EXPECT_TRUE(succeeded);
  }
}

}  // namespace
