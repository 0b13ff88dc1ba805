/*
 * Tests plane copy, copy into a larger plane with a replicated border, transpose, and in-place
 * border replication on float planes. Each result is checked pixel by pixel against a direct
 * definition, the guard memory around each destination must stay intact, and refused calls must
 * write nothing. The error cases also fix the order of argument checks: null pointer first, then
 * size, then step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kit/kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GuardedPlane;

TEST(CopyPlane32f, CopiesRegionOnlyAcrossWidths) {
  // Widths on either side of 4, 8, 16 and 64 exercise every partial-row length up to those widths.
  for (int w : {1, 3, 4, 5, 7, 8, 15, 16, 17, 63, 64, 65}) {
    SCOPED_TRACE(w);
    GuardedPlane src(w, 3), dst(w, 3);
    // x + 100*y makes each pixel's value give its position, so a misplaced pixel shows as a wrong
    // value.
    src.Fill([](int x, int y) { return float(x + 100 * y); });
    ASSERT_EQ(CopyPlane32f(src.data(), src.step(), dst.data(), dst.step(), src.size()), kStsNoErr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) EXPECT_EQ(dst.at(x, y), float(x + 100 * y));
    EXPECT_TRUE(dst.GuardIntact());
  }
}

TEST(CopyPlane32f, ErrorsWriteNothingInCheckOrder) {
  GuardedPlane src(4, 4), dst(4, 4);
  // Each case is built so that an earlier check fails alongside a later one, for example a null
  // pointer with zero size and step must give the null-pointer error.
  struct Case {
    const char* name;
    const float* src;
    ImageSize roi;
    int step;
    IppStatus expected;
  } cases[] = {
      {"null wins over size", nullptr, {0, 0}, 0, kStsNullPtrErr},
      {"size wins over step", src.data(), {0, 4}, 0, kStsSizeErr},
      {"negative height", src.data(), {4, -1}, 16, kStsSizeErr},
      {"step", src.data(), {4, 4}, 0, kStsStepErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CopyPlane32f(c.src, c.step, dst.data(), dst.step(), c.roi), c.expected);
    EXPECT_TRUE(dst.RegionUntouched());
  }
}

TEST(CopyWithReplicatedBorder32f, EveryOuterPixelTakesNearestSource) {
  GuardedPlane src(3, 2), dst(7, 5);
  src.Fill([](int x, int y) { return float(10 * y + x); });
  // The 3 x 2 source lands at column 2, row 1 of the 7 x 5 destination: top offset 1, left offset
  // 2.
  ASSERT_EQ(CopyWithReplicatedBorder32f(src.data(), src.step(), src.size(), dst.data(), dst.step(),
                                        dst.size(), 1, 2),
            kStsNoErr);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      // Each outer pixel copies the nearest source pixel. For example, (0, 4) clamps to source (0,
      // 1) and expects 10.
      const int sx = std::clamp(x - 2, 0, 2), sy = std::clamp(y - 1, 0, 1);
      EXPECT_EQ(dst.at(x, y), float(10 * sy + sx)) << x << "," << y;
    }
  EXPECT_TRUE(dst.GuardIntact());
}

TEST(CopyWithReplicatedBorder32f, RefusesSourceThatDoesNotFit) {
  GuardedPlane src(3, 2), dst(4, 4);
  // Left offset 2 plus source width 3 is 5, which exceeds the destination width of 4.
  EXPECT_EQ(CopyWithReplicatedBorder32f(src.data(), src.step(), src.size(), dst.data(), dst.step(),
                                        dst.size(), 0, 2),
            kStsSizeErr);
  // A negative offset is refused as a size error as well.
  EXPECT_EQ(CopyWithReplicatedBorder32f(src.data(), src.step(), src.size(), dst.data(), dst.step(),
                                        dst.size(), -1, 0),
            kStsSizeErr);
  EXPECT_TRUE(dst.RegionUntouched());
}

TEST(TransposePlane32f, MatchesDefinitionForOddShapes) {
  // Shapes in both orientations, including sizes just past 64 and 128.
  const ImageSize shapes[] = {{1, 1}, {5, 3}, {3, 5}, {67, 130}, {129, 4}, {4, 129}};
  for (ImageSize s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    GuardedPlane src(s.width, s.height), dst(s.height, s.width);
    src.Fill([](int x, int y) { return float(x * 1000 + y); });
    ASSERT_EQ(TransposePlane32f(src.data(), src.step(), dst.data(), dst.step(), src.size()), kStsNoErr);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) ASSERT_EQ(dst.at(y, x), src.at(x, y));
    EXPECT_TRUE(dst.GuardIntact());
  }
}

TEST(TransposePlane32f, LargePlaneUsesThreadsWithSameResult) {
  const int w = 700, h = 900;
  // Every index below 2^24 is exact in float, so each source value is distinct. The -1 fill shows
  // any pixel the transpose never wrote.
  std::vector<float> src(size_t(w) * h), dst(size_t(w) * h, -1.0f);
  for (size_t i = 0; i < src.size(); ++i) src[i] = float(i);
  // Steps are in bytes: 4 per float, w per source row and h per transposed row.
  ASSERT_EQ(TransposePlane32f(src.data(), w * 4, dst.data(), h * 4, ImageSize{w, h}), kStsNoErr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(dst[size_t(x) * h + y], src[size_t(y) * w + x]);
}

TEST(ReplicateBorderInPlace32f, FillsFrameAndKeepsInner) {
  GuardedPlane outer(6, 5);
  // -1 marks every frame pixel, so one left unfilled would fail the check.
  outer.Fill([](int, int) { return -1.0f; });
  for (int y = 2; y < 4; ++y)
    for (int x = 1; x < 4; ++x) outer.at(x, y) = float(10 * y + x);
  float* inner = &outer.at(1, 2);
  // The inner 3 x 2 region sits at column 1, row 2, so the frame offsets are top 2 and left 1.
  ASSERT_EQ(ReplicateBorderInPlace32f(inner, outer.step(), ImageSize{3, 2}, outer.size(), 2, 1),
            kStsNoErr);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      // Each frame pixel must equal the nearest inner pixel, and inner pixels keep their values.
      const int sx = std::clamp(x, 1, 3), sy = std::clamp(y, 2, 3);
      EXPECT_EQ(outer.at(x, y), float(10 * sy + sx)) << x << "," << y;
    }
  EXPECT_TRUE(outer.GuardIntact());
}

}  // namespace
