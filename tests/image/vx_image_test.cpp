/*
 * Tests VxImage storage: owned images with aligned, padded planes, images wrapped around a
 * caller's buffer, moves, and the rectangle, inset, band and plane views that share another
 * image's pixels and steps. Allocation and move assignment are refused when they would drop planes
 * an image holds or free pixels the incoming view reads. View arithmetic that leaves int is
 * refused with kStsSizeErr. Transpose, bordered copy, border fill and packed copy are checked
 * through Framed, which shows any write outside a view in its sentinel-filled parent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "image/vx_image.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;
using testing_support::StatusOf;

// Packs plane, row and column into one float, e.g. Value(2, 5, 4) = 20405. Values stay distinct
// while x and y are below 100, and exact in float.
float Value(int p, int x, int y) { return float(p * 10000 + y * 100 + x); }

constexpr float kSentinel = -7.0f;
constexpr int kMargin = 6;

// A w x h rectangle view inside a parent full of sentinels: a write past the view lands in
// the parent, where the test sees it without a sanitizer.
struct Framed {
  // parent is declared before view, so it is built first and the view's GetRoi reads a finished
  // parent.
  VxImage parent;
  VxImage view;
  Framed(int w, int h, int planes)
      : parent(w + 2 * kMargin, h + 2 * kMargin, planes),
        view(parent.GetRoi(kMargin, kMargin, w, h)) {
    // The parent is filled after the view is taken; the view shares its pixels, so it starts as
    // sentinels too.
    FillImage(parent, [](int, int, int) { return kSentinel; });
  }
  // Every parent pixel: want(p, x, y) in view coordinates (kSentinel where nothing may
  // be written), the sentinel outside the view.
  void Expect(const std::function<float(int, int, int)>& want) const {
    for (int p = 0; p < parent.planes; ++p)
      for (int y = 0; y < parent.height; ++y)
        for (int x = 0; x < parent.width; ++x) {
          const int vx = x - kMargin, vy = y - kMargin;
          const bool inside = vx >= 0 && vx < view.width && vy >= 0 && vy < view.height;
          ASSERT_EQ(parent.GetPixel(p, x, y), inside ? want(p, vx, vy) : kSentinel)
              << "plane " << p << " at " << vx << "," << vy;
        }
  }
};

TEST(VxImageStorage, SizedImageOwnsAlignedPaddedPlanes) {
  // 17 floats are 68 bytes of pixels, yet each plane's step is 128 bytes and its start is 64-byte
  // aligned.
  VxImage img(17, 3, 2);
  EXPECT_EQ(img.planes, 2);
  EXPECT_EQ(img.storage, Owned);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(img.data[p]) % 64, 0u);
    EXPECT_EQ(img.steps[p], 128);
  }
}

TEST(VxImageStorage, ZeroSizeThrowsUnlessNoPlanes) {
  // A zero width or height with any planes throws NO_MEMORY_ERROR; only the planeless 0 x 0 image
  // is accepted.
  EXPECT_THROW(VxImage(0, 5, 1), NO_MEMORY_ERROR);
  EXPECT_THROW(VxImage(ImageSize{5, 0}, 3), NO_MEMORY_ERROR);
  VxImage none(0, 0, 0);
  EXPECT_EQ(none.planes, 0);
}

TEST(VxImageStorage, FailedAllocationLeavesNothingBehind) {
  KitFailAllocationsAfter(2);  // the third plane fails
  // The constructor must give back the planes made before the failing one; Create below must leave
  // img with no planes.
  EXPECT_THROW(VxImage(8, 8, 3), NO_MEMORY_ERROR);
  VxImage img;
  KitFailAllocationsAfter(1);
  EXPECT_THROW(img.Create(8, 8, 2), NO_MEMORY_ERROR);
  KitFailAllocationsAfter(-1);
  EXPECT_EQ(img.planes, 0);  // left empty, not half made; the sanitizer build checks leaks
}

TEST(VxImageStorage, WrappedImageUsesCallerBuffer) {
  std::vector<float> buffer(12, 1.5f);
  {
    // 3 x 2 floats per plane: plane 1 starts 6 floats in and the step is 12 bytes, the unpadded
    // row, so wrapped planes lie back to back.
    VxImage img(buffer.data(), ImageSize{3, 2}, 2);
    EXPECT_EQ(img.storage, Wrapped);
    EXPECT_EQ(img.data[1], buffer.data() + 6);
    EXPECT_EQ(img.steps[0], 12);
    EXPECT_EQ(img.steps[1], 12);
    EXPECT_EQ(img.GetPixel(1, 2, 1), 1.5f);
  }
  for (float v : buffer) EXPECT_EQ(v, 1.5f);
}

TEST(VxImageStorage, MoveTransfersOwnership) {
  VxImage a(4, 4, 2);
  float* p0 = a.data[0];
  VxImage b(std::move(a));
  // The moved-from image has no planes, and plane 0's pointer passes unchanged through both the
  // move constructor and move assignment.
  EXPECT_EQ(a.planes, 0);
  EXPECT_EQ(b.data[0], p0);
  VxImage c;
  c = std::move(b);
  EXPECT_EQ(c.data[0], p0);
  EXPECT_EQ(b.planes, 0);
}

// An image, a wrapped buffer and views of them, for the move-assignment cases.
struct Family {
  VxImage img{6, 5, 3};
  // buffer is declared before wrapped so its storage exists when wrapped takes buffer.data().
  std::vector<float> buffer = std::vector<float>(6 * 5 * 2);
  VxImage wrapped{buffer.data(), ImageSize{6, 5}, 2};
  VxImage other{4, 4, 1};
  VxImage roi, inset, band, plane;
  Family() {
    FillImage(img, Value);
    FillImage(wrapped, Value);
    FillImage(other, [](int, int, int) { return kSentinel; });
    // roi is 4 x 3 at (1, 1); inset trims one pixel per side, also from (1, 1); band is the first
    // of two bands, 3 rows high; plane aliases plane 2.
    roi = img.GetRoi(1, 1, 4, 3);
    inset = img.GetInnerRoi(1);
    band.InitBand(img, ImageSize{6, 3}, 0, 2, 0);
    plane = img.GetPlane(2);
  }
};

// Each case is one move assignment into the member chosen by target. A refused one must throw
// std::invalid_argument and leave the target's size, planes, storage kind, plane 0 pointer and
// pixels as before. An accepted one is checked by its first pixel, given as the img coordinates it
// must now show.
TEST(VxImageStorage, MovingAViewIntoTheImageItReadsIsRefused) {
  struct Case {
    const char* name;
    void (*assign)(Family&);
    VxImage Family::*target;
    bool refused;
    int wantPlane, wantX, wantY;  // the target's pixel (0, 0, 0) afterwards, in img
  } cases[] = {
      {"owner <- its rectangle", [](Family& f) { f.img = f.img.GetRoi(1, 1, 2, 2); }, &Family::img, true, 0, 0, 0},
      {"owner <- its inset", [](Family& f) { f.img = f.img.GetInnerRoi(1); }, &Family::img, true, 0, 0, 0},
      {"owner <- its band", [](Family& f) { f.img = std::move(f.band); }, &Family::img, true, 0, 0, 0},
      {"owner <- its plane", [](Family& f) { f.img = f.img.GetPlane(1); }, &Family::img, true, 0, 0, 0},
      {"owner <- a view of its view", [](Family& f) { f.img = f.roi.GetInnerRoi(1); }, &Family::img, true, 0, 0, 0},
      {"owner <- a plane of its view", [](Family& f) { f.img = f.roi.GetPlane(0); }, &Family::img, true, 0, 0, 0},
      {"owner <- a plane of its plane", [](Family& f) { f.img = f.plane.GetPlane(0); }, &Family::img, true, 0, 0, 0},
      {"wrapped <- its rectangle", [](Family& f) { f.wrapped = f.wrapped.GetRoi(0, 1, 3, 2); }, &Family::wrapped, true, 0, 0, 0},
      {"wrapped <- its plane", [](Family& f) { f.wrapped = f.wrapped.GetPlane(1); }, &Family::wrapped, true, 0, 0, 0},
      {"rectangle <- its plane", [](Family& f) { f.roi = f.roi.GetPlane(1); }, &Family::roi, true, 0, 0, 0},
      {"inset <- its plane", [](Family& f) { f.inset = f.inset.GetPlane(2); }, &Family::inset, true, 0, 0, 0},
      {"band <- its plane", [](Family& f) { f.band = f.band.GetPlane(0); }, &Family::band, true, 0, 0, 0},
      // Views whose release frees nothing the incoming view reads.
      {"rectangle <- its own rectangle", [](Family& f) { f.roi = f.roi.GetRoi(1, 1, 2, 2); }, &Family::roi, false, 0, 2, 2},
      {"band <- its inset", [](Family& f) { f.band = f.band.GetInnerRoi(1); }, &Family::band, false, 0, 1, 1},
      {"plane <- its own plane", [](Family& f) { f.plane = f.plane.GetPlane(0); }, &Family::plane, false, 2, 0, 0},
      {"rectangle <- a sibling", [](Family& f) { f.roi = std::move(f.inset); }, &Family::roi, false, 0, 1, 1},
      {"owner <- a view of another image", [](Family& f) { f.other = f.img.GetRoi(3, 2, 2, 2); }, &Family::other, false, 0, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Family f;
    // Bound through the member pointer before the assignment, so the checks read the very object
    // it changed.
    VxImage& target = f.*c.target;
    const float* first = target.data[0];
    const int32_t planes = target.planes, width = target.width, height = target.height;
    const StorageKind storage = target.storage;
    std::vector<float> pixels(size_t(planes * width * height));
    target.CopyToPacked(pixels.data());
    if (c.refused) {
      EXPECT_THROW(c.assign(f), std::invalid_argument);
      EXPECT_EQ(target.planes, planes);
      EXPECT_EQ(target.width, width);
      EXPECT_EQ(target.height, height);
      EXPECT_EQ(target.storage, storage);
      EXPECT_EQ(target.data[0], first);
      std::vector<float> after(pixels.size());
      target.CopyToPacked(after.data());
      EXPECT_EQ(after, pixels);
    } else {
      c.assign(f);
      // E.g. roi starts at img (1, 1), so its own GetRoi(1, 1, ...) starts at (2, 2) and shows
      // Value(0, 2, 2); other becomes a view of img at (3, 2).
      EXPECT_EQ(target.GetPixel(0, 0, 0), Value(c.wantPlane, c.wantX, c.wantY));
    }
    // The owner's planes and arrays are intact either way.
    EXPECT_EQ(f.img.GetPixel(2, 5, 4), Value(2, 5, 4));
    EXPECT_EQ(f.wrapped.GetPixel(1, 5, 4), Value(1, 5, 4));
  }
}

// In these cases band i starts at row i * (bandHeight - overlap) and is clipped to the parent. So
// 201 rows in bands of 51 end with 201 - 153 = 48 rows, overlap 2 advances each band 8 rows, and a
// single band takes the parent's whole height, not 10.
TEST(VxImageViews, BandGeometry) {
  struct Case {
    const char* name;
    int parentHeight, bandHeight, count, overlap;
    std::vector<int> starts, heights;
  } cases[] = {
      {"201 rows in 4 bands of 51", 201, 51, 4, 0, {0, 51, 102, 153}, {51, 51, 51, 48}},
      {"overlap 2", 26, 10, 3, 2, {0, 8, 16}, {10, 10, 10}},
      {"count 1 takes the parent height", 37, 10, 1, 0, {0}, {37}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage parent(5, c.parentHeight, 2);
    for (int i = 0; i < c.count; ++i) {
      VxImage band;
      band.InitBand(parent, ImageSize{5, c.bandHeight}, i, c.count, c.overlap);
      EXPECT_EQ(band.storage, Band);
      EXPECT_EQ(band.height, c.heights[size_t(i)]);
      // The steps pointer is compared: a band shares the parent's steps array itself.
      EXPECT_EQ(band.steps, parent.steps);
      for (int p = 0; p < 2; ++p)
        EXPECT_EQ(band.data[p], parent.data[p] + c.starts[size_t(i)] * (parent.steps[0] / 4));
    }
  }
}

TEST(VxImageViews, InsetRectangleAndPlaneViews) {
  VxImage img(10, 8, 3);
  FillImage(img, Value);
  // GetInnerRoi(0, 0) is the whole image; GetInnerRoi(2) trims 2 from every side, 10 x 8 to 6 x 4
  // starting at (2, 2).
  VxImage whole = img.GetInnerRoi(0, 0);
  EXPECT_EQ(whole.width, 10);
  EXPECT_EQ(whole.height, 8);
  VxImage inset = img.GetInnerRoi(2);
  EXPECT_EQ(inset.width, 6);
  EXPECT_EQ(inset.height, 4);
  EXPECT_EQ(inset.GetPixel(1, 0, 0), Value(1, 2, 2));
  // Two margins trim x by 1 and y by 3 on each side: 8 x 2 starting at (1, 3).
  VxImage ctorInset(img, 1, 3);
  EXPECT_EQ(ctorInset.width, 8);
  EXPECT_EQ(ctorInset.height, 2);
  EXPECT_EQ(ctorInset.GetPixel(2, 0, 0), Value(2, 1, 3));
  VxImage roi = img.GetRoi(ImageRect{3, 4, 2, 2});
  EXPECT_EQ(roi.storage, Roi);
  EXPECT_EQ(roi.GetPixel(0, 1, 1), Value(0, 4, 5));
  VxImage plane = img.GetPlane(1);
  EXPECT_EQ(plane.storage, Alias);
  EXPECT_EQ(plane.planes, 1);
  EXPECT_EQ(plane.GetPixel(0, 7, 6), Value(1, 7, 6));
  VxImage empty;
  EXPECT_EQ(empty.GetPlane(0).planes, 0);
}

TEST(VxImageViews, DestroyingViewsLeavesParentIntact) {
  VxImage img(6, 20, 2);
  FillImage(img, Value);
  // Snapshots of the plane array, steps array and plane pointers, to show that destroying the
  // views, a view of a view and a moved view among them, frees none of them.
  float* const* arrayBefore = img.data;
  std::vector<float*> planesBefore(img.data, img.data + 2);
  int32_t* stepsBefore = img.steps;
  {
    VxImage band;
    band.InitBand(img, ImageSize{6, 10}, 1, 2, 0);
    VxImage inset = img.GetInnerRoi(1);
    VxImage inner = inset.GetInnerRoi(1);  // a view of a view
    VxImage roi = img.GetRoi(1, 1, 2, 2);
    VxImage plane = img.GetPlane(1);
    VxImage moved(std::move(inset));
    EXPECT_EQ(inner.steps, img.steps);
  }
  EXPECT_EQ(img.data, arrayBefore);
  EXPECT_EQ(img.steps, stepsBefore);
  EXPECT_EQ(std::vector<float*>(img.data, img.data + 2), planesBefore);
  EXPECT_EQ(img.GetPixel(1, 5, 19), Value(1, 5, 19));
}

TEST(VxImageAllocation, CreateLikeAndGrowPlanes) {
  VxImage like(4, 3, 3);
  VxImage allocated(4, 3, 1);
  float* kept = allocated.data[0];
  VxImage other;
  // The two-argument call leaves the caller's existing plane alone and allocates other with like's
  // geometry.
  allocated.CreateLike(like, other);
  EXPECT_EQ(allocated.planes, 1);
  EXPECT_EQ(allocated.data[0], kept);
  EXPECT_EQ(other.planes, 3);
  EXPECT_EQ(other.width, 4);

  // GrowPlanes adds planes up to like's three, keeps plane 0 where it was and gives the new planes
  // the same step.
  VxImage::GrowPlanes(allocated, like);
  EXPECT_EQ(allocated.planes, 3);
  EXPECT_EQ(allocated.data[0], kept);
  EXPECT_EQ(allocated.steps[2], allocated.steps[0]);
  float** arrays = allocated.data;
  // 3 planes already cover a 2-plane model, so the plane array pointer stays the same and nothing
  // is reallocated.
  VxImage::GrowPlanes(allocated, VxImage(4, 3, 2));
  EXPECT_EQ(allocated.data, arrays);  // already has enough planes

  VxImage view = like.GetPlane(0);
  EXPECT_THROW(VxImage::GrowPlanes(view, like), std::invalid_argument);
}

// Allocation is for an empty image: on one with planes (its own or a view's) it would lose
// them. The image keeps its planes, arrays and pixels.
TEST(VxImageAllocation, AnImageWithPlanesIsRefused) {
  VxImage parent(8, 6, 2);
  FillImage(parent, Value);
  struct Case {
    const char* name;
    void (*apply)(VxImage& img, const VxImage& parent);
  } cases[] = {
      {"Create", [](VxImage& i, const VxImage&) { i.Create(4, 4, 1); }},
      {"Create(size)", [](VxImage& i, const VxImage&) { i.Create(ImageSize{4, 4}, 3); }},
      {"Create without planes", [](VxImage& i, const VxImage&) { i.Create(4, 4, 0); }},
      {"CreateLike", [](VxImage& i, const VxImage& p) { i.CreateLike(p); }},
      {"InitBand", [](VxImage& i, const VxImage& p) { i.InitBand(p, ImageSize{8, 3}, 0, 2, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage owned(3, 2, 1);
    FillImage(owned, Value);
    VxImage view = parent.GetRoi(1, 1, 3, 2);
    // Both an owned image and a rectangle view hold planes, so every allocating call must return
    // kStsBadArgErr and change nothing recorded here.
    for (VxImage* img : {&owned, &view}) {
      float** data = img->data;
      float* plane0 = img->data[0];
      int32_t* steps = img->steps;
      const StorageKind storage = img->storage;
      EXPECT_EQ(StatusOf([&] { c.apply(*img, parent); }), kStsBadArgErr);
      EXPECT_EQ(img->planes, img == &owned ? 1 : 2);
      EXPECT_EQ(img->width, 3);
      EXPECT_EQ(img->data, data);
      EXPECT_EQ(img->data[0], plane0);
      EXPECT_EQ(img->steps, steps);
      EXPECT_EQ(img->storage, storage);
      // The view starts at parent (1, 1), so its pixel (2, 1) is parent pixel (3, 2).
      EXPECT_EQ(img->GetPixel(0, 2, 1), img == &owned ? Value(0, 2, 1) : Value(0, 3, 2));
    }
  }
  // An empty view (a band of an empty parent) may still be allocated.
  VxImage none, band;
  // A band of an empty parent has no planes, so Create is allowed and makes it an owned image.
  band.InitBand(none, ImageSize{4, 4}, 0, 1, 0);
  band.Create(4, 2, 1);
  EXPECT_EQ(band.storage, Owned);
  EXPECT_EQ(band.planes, 1);
}

// Views make no range tests, but their own arithmetic must not leave int; such a view is
// refused before anything is made.
TEST(VxImageViews, SizesThatLeaveIntAreRefused) {
  VxImage parent(6, 40, 1);
  struct Case {
    const char* name;
    void (*make)(const VxImage& parent);
  } cases[] = {
      {"inset wider than int", [](const VxImage& p) { (void)p.GetInnerRoi(INT_MIN / 2 - 1, 0); }},
      {"inset taller than int", [](const VxImage& p) { (void)p.GetInnerRoi(0, INT_MIN / 2 - 1); }},
      {"inset below int", [](const VxImage& p) { (void)p.GetInnerRoi(INT_MAX); }},
      {"inset constructor", [](const VxImage& p) { VxImage v(p, 3, INT_MAX); }},
      {"band start", [](const VxImage& p) {
         VxImage b;
         b.InitBand(p, ImageSize{6, INT_MAX}, 2, 4, 0);
       }},
      {"band advance with overlap", [](const VxImage& p) {
         VxImage b;
         b.InitBand(p, ImageSize{6, INT_MIN}, 1, 4, INT_MAX);
       }},
      {"last band's rows", [](const VxImage& p) {
         VxImage b;
         b.InitBand(p, ImageSize{6, -INT_MAX}, 3, 4, 0);
       }},
      {"wrapped step", [](const VxImage&) {
         float px = 0.0f;
         VxImage w(&px, ImageSize{INT_MAX / 4 + 1, 1}, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves int on the 6 x 40 parent. GetInnerRoi(INT_MAX) needs 6 - 2 * INT_MAX. Band
    // 2 of height INT_MAX starts at row 2 * INT_MAX. The wrapped step (INT_MAX / 4 + 1) * 4 bytes
    // exceeds INT_MAX.
    EXPECT_EQ(StatusOf([&] { c.make(parent); }), kStsSizeErr);
  }
  // The same arithmetic inside int still makes the view.
  VxImage band;
  // Band 3 of 4 with 10 rows covers rows 30 to 39, ending exactly at the parent's height; an inset
  // of 3 columns from 6 leaves width 0, which is accepted.
  band.InitBand(parent, ImageSize{6, 10}, 3, 4, 0);
  EXPECT_EQ(band.height, 10);
  EXPECT_EQ(parent.GetInnerRoi(3, 20).width, 0);
}

TEST(VxImageGeometry, TransposeIntoEmptyImage) {
  VxImage src(5, 3, 2);
  FillImage(src, Value);
  VxImage t;
  // Into an empty image the transpose allocates a 3 x 5, two-plane result with t(x, y) = src(y,
  // x).
  t.TransposeFrom(src);
  ASSERT_EQ(t.width, 3);
  ASSERT_EQ(t.height, 5);
  ASSERT_EQ(t.planes, 2);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(t.GetPixel(p, x, y), Value(p, y, x));
}

TEST(VxImageGeometry, CopyWithBorderAndFillBorder) {
  VxImage src(3, 2, 1);
  FillImage(src, Value);
  VxImage empty;
  empty.CopyWithBorderFrom(src, 1);
  EXPECT_EQ(empty.planes, 0);

  VxImage framed(7, 6, 1);
  // 7 x 6 is 3 + 2 * 2 by 2 + 2 * 2. The border repeats the nearest source pixel: framed (0, 0) is
  // source (0, 0) and framed (6, 5) is source (2, 1).
  framed.CopyWithBorderFrom(src, 2);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(framed.GetPixel(0, x, y), Value(0, std::clamp(x - 2, 0, 2), std::clamp(y - 2, 0, 1)));

  VxImage img(6, 5, 2);
  FillImage(img, Value);
  // Overwrites a one-pixel frame with the nearest pixel of the 4 x 3 interior.
  img.FillBorder(1);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(img.GetPixel(p, x, y), Value(p, std::clamp(x, 1, 4), std::clamp(y, 1, 3)));
}

// The destinations below are views framed by sentinels, so a refused call must leave
// every pixel as it was and an accepted one may write only the planes both images have.

TEST(VxImageGeometry, TransposeWritesOnlyWhatFitsTheDestination) {
  // A case is refused when the source has no planes or its transpose (srcH wide, srcW tall) does
  // not fit the destination. A larger destination gets only its top-left srcH x srcW, and only the
  // planes both images have are written.
  struct Case {
    const char* name;
    int srcW, srcH, srcPlanes, dstW, dstH, dstPlanes;
    bool refused;
  } cases[] = {
      {"5x5 into 3x3", 5, 5, 1, 3, 3, 1, true},
      {"result one row too tall", 5, 3, 1, 3, 4, 1, true},
      {"result one column too wide", 5, 3, 2, 2, 5, 2, true},
      {"exact size", 5, 3, 2, 3, 5, 2, false},
      {"larger destination keeps the rest", 5, 3, 1, 4, 7, 1, false},
      {"more destination planes than source", 4, 4, 1, 4, 4, 3, false},
      {"more source planes than destination", 4, 2, 3, 2, 4, 1, false},
      {"source without planes", 0, 0, 0, 3, 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage src(c.srcW, c.srcH, c.srcPlanes);
    FillImage(src, Value);
    Framed f(c.dstW, c.dstH, c.dstPlanes);
    if (c.refused)
      EXPECT_THROW(f.view.TransposeFrom(src), IppStatus);
    else
      f.view.TransposeFrom(src);
    const int common = std::min(c.srcPlanes, c.dstPlanes);
    f.Expect([&](int p, int x, int y) {
      const bool written = !c.refused && p < common && x < c.srcH && y < c.srcW;
      return written ? Value(p, y, x) : kSentinel;
    });
  }
}

TEST(VxImageGeometry, CopyWithBorderWritesOnlyWhatFitsTheDestination) {
  // The destination must be at least the source plus twice the border on each axis, and a negative
  // border is refused. A larger frame keeps repeating the edge out to its own size.
  struct Case {
    const char* name;
    int srcW, srcH, srcPlanes, border, dstW, dstH, dstPlanes;
    bool refused;
  } cases[] = {
      {"exact frame", 3, 2, 1, 2, 7, 6, 1, false},
      {"larger frame replicates to its edges", 3, 2, 2, 1, 8, 6, 2, false},
      {"no border", 4, 3, 1, 0, 4, 3, 1, false},
      {"frame one column short", 3, 2, 1, 2, 6, 6, 1, true},
      {"frame one row short", 3, 2, 2, 2, 7, 5, 2, true},
      {"negative border", 3, 2, 1, -1, 3, 2, 1, true},
      {"more destination planes than source", 3, 3, 1, 2, 7, 7, 3, false},
      {"more source planes than destination", 3, 3, 3, 1, 5, 5, 1, false},
      {"source without planes", 0, 0, 0, 1, 4, 4, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage src(c.srcW, c.srcH, c.srcPlanes);
    FillImage(src, Value);
    Framed f(c.dstW, c.dstH, c.dstPlanes);
    if (c.refused)
      EXPECT_THROW(f.view.CopyWithBorderFrom(src, c.border), IppStatus);
    else
      f.view.CopyWithBorderFrom(src, c.border);
    const int common = std::min(c.srcPlanes, c.dstPlanes);
    f.Expect([&](int p, int x, int y) {
      if (c.refused || p >= common) return kSentinel;
      // E.g. border 2 on a 3 x 2 source: destination column 0 maps to clamp(-2, 0, 2) = 0 and
      // column 6 to 2.
      return Value(p, std::clamp(x - c.border, 0, c.srcW - 1), std::clamp(y - c.border, 0, c.srcH - 1));
    });
  }
}

// A source that shares pixels with the destination (the image itself, a view of it, its
// parent) gives the result the same call gives from a separate copy of the source.
TEST(VxImageGeometry, OverlappingSourcesGiveTheOutOfPlaceResult) {
  // Each case runs once from an owned copy of the source and once with source and destination as
  // views of one parent. Every pixel of both planes must match, inside the destination or not.
  struct Case {
    const char* name;
    int parentW, parentH;
    ImageRect dst, src;  // views of one parent; a 0-wide rect stands for the parent itself
    void (*apply)(VxImage& dst, const VxImage& src);
  } cases[] = {
      {"transpose of itself, 64 x 64", 64, 64, {0, 0, 0, 0}, {0, 0, 0, 0},
       [](VxImage& d, const VxImage& s) { d.TransposeFrom(s); }},
      {"transpose into a view one column right", 12, 12, {1, 0, 9, 9}, {0, 0, 9, 9},
       [](VxImage& d, const VxImage& s) { d.TransposeFrom(s); }},
      {"transpose of the parent into its view", 10, 10, {2, 2, 8, 8}, {0, 0, 0, 0},
       [](VxImage& d, const VxImage& s) { d.TransposeFrom(s.GetRoi(0, 0, 8, 8)); }},
      {"bordered copy of a corner view into the parent", 9, 8, {0, 0, 0, 0}, {0, 0, 5, 4},
       [](VxImage& d, const VxImage& s) { d.CopyWithBorderFrom(s, 2); }},
      {"bordered copy of itself, border 0", 9, 8, {0, 0, 0, 0}, {0, 0, 0, 0},
       [](VxImage& d, const VxImage& s) { d.CopyWithBorderFrom(s, 0); }},
      {"bordered copy into a view a row below", 9, 8, {0, 1, 9, 7}, {2, 0, 5, 3},
       [](VxImage& d, const VxImage& s) { d.CopyWithBorderFrom(s, 2); }},
  };
  // A zero width gives GetInnerRoi(0, 0), a view of the whole parent sharing its pixels.
  auto view = [](VxImage& parent, const ImageRect& r) {
    return r.width == 0 ? parent.GetInnerRoi(0, 0) : parent.GetRoi(r);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage parent(c.parentW, c.parentH, 2);
    FillImage(parent, Value);
    // The out-of-place result: the same call with the source copied out first.
    VxImage expected(c.parentW, c.parentH, 2), srcCopy;
    // expected starts as the parent's pixels, so the region outside the destination matches unless
    // the overlapped run writes there.
    expected.CopyFrom(parent);
    {
      VxImage src = view(parent, c.src);
      srcCopy.CopyFrom(src);
      VxImage dst = view(expected, c.dst);
      c.apply(dst, srcCopy);
    }
    {
      VxImage src = view(parent, c.src);
      VxImage dst = view(parent, c.dst);
      c.apply(dst, src);
    }
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < c.parentH; ++y)
        for (int x = 0; x < c.parentW; ++x)
          ASSERT_EQ(parent.GetPixel(p, x, y), expected.GetPixel(p, x, y)) << p << ":" << x << "," << y;
  }
}

// Each side needs one inner pixel to copy from. A 5 x 5 image with border 2 leaves 1 x 1; border 3
// leaves no row on 6 x 5 and no column on 5 x 9.
TEST(VxImageGeometry, FillBorderNeedsAnInnerPixel) {
  struct Case {
    const char* name;
    int w, h, border;
    bool refused;
  } cases[] = {
      {"border 0 changes nothing", 6, 5, 0, false},
      {"border 1", 6, 5, 1, false},
      {"one inner row left", 6, 5, 2, false},
      {"one inner pixel left", 5, 5, 2, false},
      {"no inner row", 6, 5, 3, true},
      {"no inner column", 5, 9, 3, true},
      {"negative border", 6, 5, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Framed f(c.w, c.h, 2);
    FillImage(f.view, Value);
    if (c.refused)
      EXPECT_THROW(f.view.FillBorder(c.border), IppStatus);
    else
      f.view.FillBorder(c.border);
    // A refused call must change nothing; b = 0 models that, since clamping to the full range is
    // the identity.
    const int b = c.refused ? 0 : c.border;
    f.Expect([&](int p, int x, int y) {
      return Value(p, std::clamp(x, b, c.w - 1 - b), std::clamp(y, b, c.h - 1 - b));
    });
  }
  VxImage empty;
  empty.FillBorder(2);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(VxImageGeometry, CopyToPackedIsPlaneRowColumn) {
  VxImage img(2, 2, 2);
  FillImage(img, Value);
  std::vector<float> out(8, 0.0f);
  img.CopyToPacked(out.data());
  // Packing is plane by plane, then row by row, then column by column, with no row padding.
  const std::vector<float> expected = {Value(0, 0, 0), Value(0, 1, 0), Value(0, 0, 1), Value(0, 1, 1),
                                       Value(1, 0, 0), Value(1, 1, 0), Value(1, 0, 1), Value(1, 1, 1)};
  EXPECT_EQ(out, expected);

  // A view of negative width has no pixels to pack: refused, nothing written.
  VxImage negative = img.GetRoi(1, 0, -1, 2);
  EXPECT_EQ(StatusOf([&] { negative.CopyToPacked(out.data()); }), kStsSizeErr);
  EXPECT_EQ(out, expected);
}

TEST(VxImageRecords, BlendArgumentRecordsPointAtImages) {
  VxImage a(1, 1, 1), b(1, 1, 1);
  // MakeBlendArgs stores this image as blend and the argument as base. MakeImagePair does the
  // opposite, with this as base. MakeImagePairArgs keeps the call order and stores the count.
  const BlendArgs args = a.MakeBlendArgs(b, 0.25f);
  EXPECT_EQ(args.blend, &a);
  EXPECT_EQ(args.base, &b);
  EXPECT_EQ(args.opacity, 0.25f);
  const ImagePair pair = a.MakeImagePair(b);
  EXPECT_EQ(pair.base, &a);
  EXPECT_EQ(pair.blend, &b);
  const ImagePairArgs pa = a.MakeImagePairArgs(b, 7);
  EXPECT_EQ(pa.first, &a);
  EXPECT_EQ(pa.second, &b);
  EXPECT_EQ(pa.n, 7);
}

}  // namespace
