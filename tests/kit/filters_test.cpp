#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kit/internal/box_paths.h"
#include "kit/internal/rect_minmax.h"
#include "kit/internal/scratch.h"
#include "kit/kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GuardedPlane;

// A plane with `margin` valid pixels on every side of the region, for the filters that
// read around it.
struct FramedPlane {
  int width, height, margin, stepFloats;
  std::vector<float> pixels;
  FramedPlane(int w, int h, int m, uint32_t seed)
      : width(w), height(h), margin(m), stepFloats(w + 2 * m + 3) {
    pixels.resize(size_t(stepFloats) * (h + 2 * m));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (float& v : pixels) v = dist(rng);
  }
  float* data() { return pixels.data() + size_t(margin) * stepFloats + margin; }
  int step() const { return stepFloats * 4; }
  // Pixel (x, y) of the region; x and y may reach into the frame.
  float at(int x, int y) const {
    return pixels[size_t(y + margin) * stepFloats + size_t(x + margin)];
  }
};

struct Buffer {
  std::vector<uint8_t> bytes;
  explicit Buffer(int n) : bytes(size_t(n) + 1) {}
  // Deliberately misaligned by one byte: the kit must cope with any block it is given.
  uint8_t* data() { return bytes.data() + 1; }
};

// Minimum or maximum over the set mask cells, outside pixels from `at` (clamped or not).
float RefWindow(const FramedPlane& p, int x, int y, const std::vector<uint8_t>& cells,
                ImageSize mask, ImagePoint anchor, bool clamp, bool isMax) {
  float best = isMax ? -INFINITY : INFINITY;
  for (int j = 0; j < mask.height; ++j)
    for (int i = 0; i < mask.width; ++i) {
      if (!cells[size_t(j) * mask.width + i]) continue;
      int sx = x + i - anchor.x, sy = y + j - anchor.y;
      if (clamp) {
        sx = std::clamp(sx, 0, p.width - 1);
        sy = std::clamp(sy, 0, p.height - 1);
      }
      const float v = p.at(sx, sy);
      best = isMax ? std::max(best, v) : std::min(best, v);
    }
  return best;
}

struct WindowCase {
  int width, height;
  ImageSize mask;
  ImagePoint anchor;
};

const WindowCase kWindowCases[] = {
    {1, 1, {1, 1}, {0, 0}},    {1, 1, {3, 3}, {1, 1}},    {5, 3, {3, 3}, {1, 1}},
    {17, 9, {5, 3}, {4, 0}},   {16, 21, {2, 4}, {0, 3}},  {63, 40, {7, 7}, {3, 3}},
    {65, 33, {12, 12}, {5, 6}}, {8, 70, {1, 9}, {0, 4}},  {40, 5, {61, 61}, {30, 30}},
    {130, 97, {15, 1}, {7, 0}}, {37, 6, {3, 3}, {1, 1}},  {53, 4, {5, 2}, {2, 1}},
    // Tall masks: the rows are filtered in several column strips.
    {2600, 7, {9, 201}, {4, 100}},  {3000, 5, {41, 101}, {20, 50}},
};

TEST(MinMaxFilterReplicate32f, MatchesBruteForceOverMasksAnchorsAndTails) {
  // Small windows take an eight-lane path when the CPU has AVX2; both paths must agree.
  struct PathGuard {
    KitCodePath saved = KitGetCodePath();
    ~PathGuard() { KitSetCodePath(saved); }
  } guard;
  for (KitCodePath path : {kPathSse2, kPathAvx2}) {
    if (KitSetCodePath(path) != path) continue;
    for (const WindowCase& c : kWindowCases) {
      for (bool isMax : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mask " << c.mask.width
                                        << "x" << c.mask.height << " max " << isMax << " path "
                                        << int(path));
        FramedPlane src(c.width, c.height, 0, 7u + c.width);
        GuardedPlane dst(c.width, c.height);
        int size = 0;
        ASSERT_EQ((isMax ? GetMaxFilterBufferSize32f : GetMinFilterBufferSize32f)(
                      c.width, c.mask, &size),
                  kStsNoErr);
        Buffer buf(size);
        ASSERT_EQ((isMax ? MaxFilterReplicate32f : MinFilterReplicate32f)(
                      src.data(), src.step(), dst.data(), dst.step(), dst.size(), c.mask,
                      c.anchor, buf.data()),
                  kStsNoErr);
        const std::vector<uint8_t> ones(size_t(c.mask.width) * c.mask.height, 1);
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(dst.at(x, y), RefWindow(src, x, y, ones, c.mask, c.anchor, true, isMax))
                << x << "," << y;
        EXPECT_TRUE(dst.GuardIntact());
      }
    }
  }
}

// Minimum or maximum over the window, rows and columns past the region taking the nearest
// edge (replicate) or read from the frame, with the kit's rule for equal values: down each
// column the later row wins, then across the columns the later column. Distinct only in the
// sign of a zero, which this rule fixes.
float RefWindowLaterWins(const FramedPlane& p, int x, int y, ImageSize mask, ImagePoint anchor,
                         bool replicate, bool isMax) {
  auto span = [&](int at, int a, int m, int extent, int& lo, int& hi) {
    const int64_t first = int64_t(at) - a, last = first + m - 1;
    lo = int(replicate ? std::max<int64_t>(first, 0) : first);
    hi = int(replicate ? std::min<int64_t>(last, extent - 1) : last);
  };
  auto wins = [&](float v, float best) { return isMax ? v >= best : v <= best; };
  int x0, x1, y0, y1;
  span(x, anchor.x, mask.width, p.width, x0, x1);
  span(y, anchor.y, mask.height, p.height, y0, y1);
  float best = 0.0f;
  for (int sx = x0; sx <= x1; ++sx) {
    float col = p.at(sx, y0);
    for (int sy = y0 + 1; sy <= y1; ++sy)
      if (wins(p.at(sx, sy), col)) col = p.at(sx, sy);
    if (sx == x0 || wins(col, best)) best = col;
  }
  return best;
}

// Samples that tie: zeros of both signs among a few values of the one sign, so the sign of
// a zero result shows which of the equal values the filter let through.
void FillWithSignedZeros(FramedPlane& p, bool isMax, uint32_t seed) {
  std::mt19937 rng(seed);
  const float values[4] = {0.0f, -0.0f, isMax ? -0.25f : 0.25f, isMax ? -0.75f : 0.75f};
  for (float& v : p.pixels) v = values[rng() % 4];
}

TEST(MinMaxFilterReplicate32f, WindowsPastTheRegionGiveTheWholeReach) {
  // Masks up to thousands of times the region, centred or reaching one way only: the cost
  // and the buffer stay the region's, and ties between +0 and -0 resolve as for any mask.
  struct PathGuard {
    KitCodePath saved = KitGetCodePath();
    ~PathGuard() { KitSetCodePath(saved); }
  } guard;
  const WindowCase cases[] = {
      {1, 1, {40001, 40001}, {20000, 20000}}, {5, 3, {13, 9}, {6, 4}},
      {17, 9, {40001, 301}, {20000, 150}},    {17, 9, {100, 3}, {99, 1}},
      {40, 30, {3, 100}, {0, 0}},              {40, 30, {81, 61}, {0, 60}},
      {33, 70, {2001, 7}, {1000, 3}},          {70, 33, {9, 2001}, {4, 1999}},
  };
  for (KitCodePath path : {kPathSse2, kPathAvx2}) {
    if (KitSetCodePath(path) != path) continue;
    for (const WindowCase& c : cases)
      for (bool isMax : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mask " << c.mask.width
                                        << "x" << c.mask.height << " max " << isMax << " path "
                                        << int(path));
        FramedPlane src(c.width, c.height, 0, 1u);
        FillWithSignedZeros(src, isMax, 3u + c.width);
        GuardedPlane dst(c.width, c.height);
        int size = 0;
        ASSERT_EQ(GetMinFilterBufferSize32f(c.width, c.mask, &size), kStsNoErr);
        Buffer buf(size);
        ASSERT_EQ((isMax ? MaxFilterReplicate32f : MinFilterReplicate32f)(
                      src.data(), src.step(), dst.data(), dst.step(), dst.size(), c.mask,
                      c.anchor, buf.data()),
                  kStsNoErr);
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x)
            ASSERT_TRUE(testing_support::SameBits(
                dst.at(x, y), RefWindowLaterWins(src, x, y, c.mask, c.anchor, true, isMax)))
                << x << "," << y;
        EXPECT_TRUE(dst.GuardIntact());
      }
  }
}

TEST(MinMaxFilterReplicate32f, BufferDoesNotGrowWithTheWindow) {
  // A mask wider than twice the row sees no more than one of 2 width - 1; a taller one keeps
  // a bounded number of rows. Neither needs the buffer a window of its size would.
  int narrow = 0, wide = 0, tall = 0, taller = 0;
  ASSERT_EQ(GetMinFilterBufferSize32f(64, {127, 127}, &narrow), kStsNoErr);
  ASSERT_EQ(GetMinFilterBufferSize32f(64, {40001, 127}, &wide), kStsNoErr);
  EXPECT_EQ(wide, narrow);
  ASSERT_EQ(GetMaxFilterBufferSize32f(6000, {2001, 20001}, &tall), kStsNoErr);
  ASSERT_EQ(GetMaxFilterBufferSize32f(6000, {2001, 2000001}, &taller), kStsNoErr);
  EXPECT_EQ(taller, tall);
  EXPECT_LE(int64_t(tall), 4 * (kit::kRectMinMaxBudgetFloats + 64 * int64_t(kit::ScratchSlots())));
}

TEST(RectMinMax, TallMasksRunInGroupsOfTheRowsKept) {
  // With no budget the column pass keeps its fewest rows, so masks of a few dozen rows
  // already run in groups and fold the rest of each block into one row.
  struct Case {
    int width, height;
    ImageSize mask;
    ImagePoint anchor;
    bool replicate;
  } cases[] = {
      {40, 400, {9, 61}, {4, 30}, true},   {23, 300, {5, 301}, {2, 150}, true},
      {31, 250, {17, 40}, {16, 0}, true},  {40, 300, {7, 81}, {3, 40}, false},
      {12, 200, {3, 45}, {1, 44}, false},
  };
  for (const Case& c : cases)
    for (bool isMax : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mask " << c.mask.width
                                      << "x" << c.mask.height << " replicate " << c.replicate
                                      << " max " << isMax);
      FramedPlane src(c.width, c.height, c.replicate ? 0 : 90, 5u);
      FillWithSignedZeros(src, isMax, 9u + c.height);
      GuardedPlane dst(c.width, c.height);
      const int64_t slot = kit::RectMinMaxSlotFloats(c.width, c.mask, c.replicate, 0);
      Buffer buf(int(kit::SlotBytes(slot, kit::ScratchSlots())));
      kit::RectMinMax(src.data(), src.step(), dst.data(), dst.step(), dst.size(), c.mask, c.anchor,
                      c.replicate, isMax, buf.data(), c.width, 0);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          ASSERT_TRUE(testing_support::SameBits(
              dst.at(x, y), RefWindowLaterWins(src, x, y, c.mask, c.anchor, c.replicate, isMax)))
              << x << "," << y;
      EXPECT_TRUE(dst.GuardIntact());
    }
}

TEST(MinMaxFilterReplicate32f, RefusesBadArgumentsWritingNothing) {
  GuardedPlane src(8, 8), dst(8, 8);
  src.Fill([](int x, int y) { return float(x + y); });
  int size = 0;
  ASSERT_EQ(GetMinFilterBufferSize32f(8, {3, 3}, &size), kStsNoErr);
  Buffer buf(size);
  struct Case {
    const char* name;
    ImageSize roi, mask;
    ImagePoint anchor;
    uint8_t* buffer;
    IppStatus expected;
  } cases[] = {
      {"null buffer", {8, 8}, {3, 3}, {1, 1}, nullptr, kStsNullPtrErr},
      {"empty region", {0, 8}, {3, 3}, {1, 1}, buf.data(), kStsSizeErr},
      {"empty mask", {8, 8}, {0, 3}, {0, 1}, buf.data(), kStsMaskSizeErr},
      {"anchor outside", {8, 8}, {3, 3}, {3, 1}, buf.data(), kStsAnchorErr},
      {"negative anchor", {8, 8}, {3, 3}, {1, -1}, buf.data(), kStsAnchorErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MinFilterReplicate32f(src.data(), src.step(), dst.data(), dst.step(), c.roi, c.mask,
                                    c.anchor, c.buffer),
              c.expected);
    EXPECT_TRUE(dst.RegionUntouched());
  }
  EXPECT_EQ(GetMaxFilterBufferSize32f(8, {3, 3}, nullptr), kStsNullPtrErr);
  EXPECT_EQ(GetMaxFilterBufferSize32f(0, {3, 3}, &size), kStsSizeErr);
  EXPECT_EQ(GetMaxFilterBufferSize32f(8, {3, -1}, &size), kStsMaskSizeErr);
}

// Sets up a morphology state for `cells` and runs erosion or dilation with replicated border.
IppStatus RunMorphology(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                        const std::vector<uint8_t>& cells, ImageSize mask, bool isMax) {
  int stateSize = 0, bufferSize = 0;
  if (IppStatus st = GetMorphologySizes32f(roi.width, mask, &stateSize, &bufferSize)) return st;
  std::vector<uint64_t> state(size_t(stateSize) / 8 + 1);
  Buffer buf(bufferSize);
  auto* s = reinterpret_cast<MorphologyState*>(state.data());
  if (IppStatus st = InitMorphology32f(roi.width, cells.data(), mask, s, buf.data())) return st;
  return (isMax ? DilatePlaneReplicate32f : ErodePlaneReplicate32f)(
      src, srcStep, dst, dstStep, roi, kBorderReplicate, 0.0f, s, buf.data());
}

// Masks: all ones (the separable path), a cross, a single off-centre cell, even sides.
std::vector<uint8_t> MakeMask(const char* kind, ImageSize m) {
  std::vector<uint8_t> cells(size_t(m.width) * m.height, 0);
  for (int j = 0; j < m.height; ++j)
    for (int i = 0; i < m.width; ++i) {
      bool on = true;
      if (std::string(kind) == "cross") on = i == (m.width - 1) / 2 || j == (m.height - 1) / 2;
      if (std::string(kind) == "corner") on = i == m.width - 1 && j == 0;
      if (std::string(kind) == "checker") on = (i + j) % 2 == 0;
      cells[size_t(j) * m.width + i] = on ? 7 : 0;  // any non-zero byte counts
    }
  return cells;
}

TEST(Morphology32f, ReplicateAndInMemoryMatchBruteForce) {
  const ImageSize masks[] = {{1, 1}, {3, 3}, {4, 4}, {2, 5}, {9, 9}, {6, 3}};
  const char* kinds[] = {"ones", "cross", "corner", "checker"};
  const ImageSize sizes[] = {{1, 1}, {7, 4}, {33, 17}, {66, 45}};
  for (ImageSize sz : sizes)
    for (ImageSize m : masks)
      for (const char* kind : kinds)
        for (bool isMax : {false, true}) {
          SCOPED_TRACE(testing::Message() << sz.width << "x" << sz.height << " mask " << m.width
                                          << "x" << m.height << " " << kind << " max " << isMax);
          const std::vector<uint8_t> cells = MakeMask(kind, m);
          const ImagePoint a{(m.width - 1) / 2, (m.height - 1) / 2};
          FramedPlane src(sz.width, sz.height, 10, 99u + sz.width + m.width);
          GuardedPlane rep(sz.width, sz.height), mem(sz.width, sz.height);
          ASSERT_EQ(RunMorphology(src.data(), src.step(), rep.data(), rep.step(), sz, cells, m,
                                  isMax),
                    kStsNoErr);
          ASSERT_EQ((isMax ? DilateWithMask32f : ErodeWithMask32f)(src.data(), src.step(),
                                                                  mem.data(), mem.step(), sz,
                                                                  cells.data(), m, a),
                    kStsNoErr);
          for (int y = 0; y < sz.height; ++y)
            for (int x = 0; x < sz.width; ++x) {
              ASSERT_EQ(rep.at(x, y), RefWindow(src, x, y, cells, m, a, true, isMax))
                  << "replicate " << x << "," << y;
              ASSERT_EQ(mem.at(x, y), RefWindow(src, x, y, cells, m, a, false, isMax))
                  << "in memory " << x << "," << y;
            }
          EXPECT_TRUE(rep.GuardIntact());
          EXPECT_TRUE(mem.GuardIntact());
        }
}

TEST(Morphology32f, SetUpAndRunRefuseBadArguments) {
  const std::vector<uint8_t> zeros(9, 0), ones(9, 1);
  int stateSize = 0, bufferSize = 0;
  EXPECT_EQ(GetMorphologySizes32f(8, {3, 3}, nullptr, &bufferSize), kStsNullPtrErr);
  EXPECT_EQ(GetMorphologySizes32f(0, {3, 3}, &stateSize, &bufferSize), kStsSizeErr);
  EXPECT_EQ(GetMorphologySizes32f(8, {0, 3}, &stateSize, &bufferSize), kStsMaskSizeErr);
  ASSERT_EQ(GetMorphologySizes32f(8, {3, 3}, &stateSize, &bufferSize), kStsNoErr);
  std::vector<uint64_t> state(size_t(stateSize) / 8 + 1);
  auto* s = reinterpret_cast<MorphologyState*>(state.data());
  Buffer buf(bufferSize);
  EXPECT_EQ(InitMorphology32f(8, zeros.data(), {3, 3}, s, buf.data()), kStsBadArgErr);
  ASSERT_EQ(InitMorphology32f(8, ones.data(), {3, 3}, s, buf.data()), kStsNoErr);
  GuardedPlane src(9, 4), dst(9, 4);
  // A region wider than the state was set up for would overrun the work buffer.
  EXPECT_EQ(ErodePlaneReplicate32f(src.data(), src.step(), dst.data(), dst.step(), {9, 4},
                                   kBorderReplicate, 0.0f, s, buf.data()),
            kStsSizeErr);
  EXPECT_EQ(ErodePlaneReplicate32f(src.data(), src.step(), dst.data(), dst.step(), {8, 4},
                                   kBorderConst, 0.0f, s, buf.data()),
            kStsBorderErr);
  EXPECT_TRUE(dst.RegionUntouched());
  EXPECT_EQ(ErodeWithMask32f(src.data(), src.step(), dst.data(), dst.step(), {8, 4},
                             zeros.data(), {3, 3}, {1, 1}),
            kStsBadArgErr);
  EXPECT_EQ(DilateWithMask32f(src.data(), src.step(), dst.data(), dst.step(), {8, 4},
                              ones.data(), {3, 3}, {3, 1}),
            kStsAnchorErr);
  EXPECT_TRUE(dst.RegionUntouched());
}

// Reference of the row and column filters: float products summed in tap order.
TEST(FilterRowColumn32f, MatchBruteForceBitForBit) {
  const std::vector<float> tapSets[] = {{0.5f}, {0.25f, 0.5f, 0.25f}, {1.0f, -2.0f}, {0.1f, 0.2f, 0.3f, 0.15f, 0.05f, 0.2f, -0.01f}};
  for (const auto& taps : tapSets)
    for (int anchor : {0, int(taps.size()) - 1, int(taps.size()) / 2})
      for (int w : {1, 3, 4, 5, 15, 16, 17, 63, 65}) {
        SCOPED_TRACE(testing::Message() << "taps " << taps.size() << " anchor " << anchor
                                        << " width " << w);
        const int n = int(taps.size()), h = 6;
        FramedPlane src(w, h, n, 3u + w);
        GuardedPlane row(w, h), col(w, h);
        ASSERT_EQ(ippiFilterRow_32f_C1R(src.data(), src.step(), row.data(), row.step(), {w, h},
                                        taps.data(), n, anchor),
                  kStsNoErr);
        ASSERT_EQ(ippiFilterColumn_32f_C1R(src.data(), src.step(), col.data(), col.step(),
                                           {w, h}, taps.data(), n, anchor),
                  kStsNoErr);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            float r = taps[0] * src.at(x - anchor, y), c = taps[0] * src.at(x, y - anchor);
            for (int k = 1; k < n; ++k) {
              r = r + taps[k] * src.at(x + k - anchor, y);
              c = c + taps[k] * src.at(x, y + k - anchor);
            }
            ASSERT_EQ(row.at(x, y), r) << x << "," << y;
            ASSERT_EQ(col.at(x, y), c) << x << "," << y;
          }
        EXPECT_TRUE(row.GuardIntact());
        EXPECT_TRUE(col.GuardIntact());
      }
}

TEST(FilterRowColumn32f, RefusesBadTaps) {
  GuardedPlane src(4, 4), dst(4, 4);
  const float taps[3] = {1, 2, 3};
  EXPECT_EQ(ippiFilterRow_32f_C1R(src.data(), src.step(), dst.data(), dst.step(), {4, 4},
                                  nullptr, 3, 1),
            kStsNullPtrErr);
  EXPECT_EQ(ippiFilterRow_32f_C1R(src.data(), src.step(), dst.data(), dst.step(), {4, 4}, taps,
                                  0, 0),
            kStsKernelSizeErr);
  EXPECT_EQ(ippiFilterColumn_32f_C1R(src.data(), src.step(), dst.data(), dst.step(), {4, 4},
                                     taps, 3, 3),
            kStsAnchorErr);
  EXPECT_TRUE(dst.RegionUntouched());
}

// Direct mean in double of the window anchored at the mask centre.
float RefBox(const FramedPlane& p, int x, int y, ImageSize m, BorderKind border, float value) {
  double s = 0;
  const int ax = (m.width - 1) / 2, ay = (m.height - 1) / 2;
  for (int j = 0; j < m.height; ++j)
    for (int i = 0; i < m.width; ++i) {
      int sx = x + i - ax, sy = y + j - ay;
      const bool outside = sx < 0 || sy < 0 || sx >= p.width || sy >= p.height;
      if (border == kBorderConst && outside) {
        s += value;
        continue;
      }
      if (border == kBorderReplicate) {
        sx = std::clamp(sx, 0, p.width - 1);
        sy = std::clamp(sy, 0, p.height - 1);
      }
      s += p.at(sx, sy);
    }
  return float(s / (double(m.width) * m.height));
}

void ExpectNear(float got, float want, const char* what, int x, int y) {
  // Running sums in double round differently from the direct sum only far below float
  // precision; allow one step for the final rounding and an absolute floor for means
  // that cancel to near zero.
  const float tol = std::max(std::abs(want) * 2e-7f, 1e-6f);
  ASSERT_NEAR(got, want, tol) << what << " " << x << "," << y;
}

// Queries the work buffer, then runs the box mean once.
IppStatus RunBoxMean(const float* src, int srcStep, float* dst, int dstStep, ImageSize sz,
                     ImageSize m, BorderKind border, const float* value) {
  int size = 0;
  if (IppStatus st = GetBoxFilterBufferSize(sz, m, kSampleType32f, 1, &size)) return st;
  Buffer buf(size);
  return BoxMeanFilter32f(src, srcStep, dst, dstStep, sz, m, border, value, buf.data());
}

TEST(BoxMeanFilter32f, MatchesDirectMeanForEveryBorderKind) {
  const ImageSize masks[] = {{1, 1}, {3, 3}, {2, 2}, {5, 1}, {1, 7}, {9, 4}, {31, 31}};
  const ImageSize sizes[] = {{1, 1}, {5, 3}, {17, 16}, {64, 45}, {65, 130}};
  for (ImageSize sz : sizes)
    for (ImageSize m : masks)
      for (BorderKind border : {kBorderConst, kBorderReplicate, kBorderInMem}) {
        SCOPED_TRACE(testing::Message() << sz.width << "x" << sz.height << " mask " << m.width
                                        << "x" << m.height << " border " << int(border));
        FramedPlane src(sz.width, sz.height, 32, 5u + sz.height + m.width);
        GuardedPlane dst(sz.width, sz.height);
        const float value = 0.75f;
        ASSERT_EQ(RunBoxMean(src.data(), src.step(), dst.data(), dst.step(), sz, m, border, &value),
                  kStsNoErr);
        for (int y = 0; y < sz.height; ++y)
          for (int x = 0; x < sz.width; ++x)
            ExpectNear(dst.at(x, y), RefBox(src, x, y, m, border, value), "box", x, y);
        EXPECT_TRUE(dst.GuardIntact());
      }
}

TEST(BoxMeanFilter32f, InPlaceEqualsOutOfPlace) {
  for (ImageSize m : {ImageSize{3, 3}, ImageSize{7, 2}, ImageSize{15, 15}}) {
    for (ImageSize sz : {ImageSize{40, 3}, ImageSize{300, 900}}) {
      SCOPED_TRACE(testing::Message() << sz.width << "x" << sz.height << " mask " << m.width);
      FramedPlane a(sz.width, sz.height, 0, 11u), b = a;
      GuardedPlane out(sz.width, sz.height);
      ASSERT_EQ(RunBoxMean(a.data(), a.step(), out.data(), out.step(), sz, m, kBorderReplicate,
                           nullptr),
                kStsNoErr);
      ASSERT_EQ(RunBoxMean(b.data(), b.step(), b.data(), b.step(), sz, m, kBorderReplicate, nullptr),
                kStsNoErr);
      for (int y = 0; y < sz.height; ++y)
        for (int x = 0; x < sz.width; ++x) ASSERT_EQ(b.at(x, y), out.at(x, y)) << x << "," << y;
    }
  }
}

TEST(BoxMeanFilter32f, NonFiniteSamplesStayInTheirWindows) {
  // One infinity and one NaN: only the windows holding them are affected; running sums
  // must not carry them into later rows.
  const ImageSize sz{12, 40}, m{3, 3};
  FramedPlane src(sz.width, sz.height, 0, 1u);
  auto set = [&](int x, int y, float v) { src.pixels[size_t(y) * src.stepFloats + x] = v; };
  set(2, 5, INFINITY);
  set(8, 20, NAN);
  GuardedPlane dst(sz.width, sz.height);
  ASSERT_EQ(RunBoxMean(src.data(), src.step(), dst.data(), dst.step(), sz, m, kBorderReplicate,
                       nullptr),
            kStsNoErr);
  for (int y = 0; y < sz.height; ++y)
    for (int x = 0; x < sz.width; ++x) {
      const float want = RefBox(src, x, y, m, kBorderReplicate, 0.0f);
      if (std::isnan(want))
        ASSERT_TRUE(std::isnan(dst.at(x, y))) << x << "," << y;
      else if (std::isinf(want))
        ASSERT_EQ(dst.at(x, y), want) << x << "," << y;
      else
        ExpectNear(dst.at(x, y), want, "finite", x, y);
    }
}

TEST(BoxMeanFilter32f, RefusesBadArguments) {
  GuardedPlane src(4, 4), dst(4, 4);
  int size = 0;
  EXPECT_EQ(GetBoxFilterBufferSize({4, 4}, {3, 3}, 1, 1, &size), kStsDataTypeErr);
  EXPECT_EQ(GetBoxFilterBufferSize({4, 4}, {3, 3}, kSampleType32f, 3, &size), kStsChannelErr);
  EXPECT_EQ(GetBoxFilterBufferSize({4, 4}, {0, 3}, kSampleType32f, 1, &size), kStsMaskSizeErr);
  ASSERT_EQ(GetBoxFilterBufferSize({4, 4}, {3, 3}, kSampleType32f, 1, &size), kStsNoErr);
  Buffer buf(size);
  EXPECT_EQ(BoxMeanFilter32f(src.data(), src.step(), dst.data(), dst.step(), {4, 4}, {3, 3},
                             kBorderConst, nullptr, buf.data()),
            kStsNullPtrErr);
  EXPECT_EQ(BoxMeanFilter32f(src.data(), src.step(), dst.data(), dst.step(), {4, 4}, {3, 3},
                             BorderKind(3), nullptr, buf.data()),
            kStsBorderErr);
  EXPECT_TRUE(dst.RegionUntouched());
}

TEST(WindowFilters, OutputDoesNotDependOnThreadCount) {
  const ImageSize sz{700, 500}, m{9, 9};
  FramedPlane src(sz.width, sz.height, 0, 21u);
  auto run = [&](int threads) {
    omp_set_num_threads(threads);
    std::vector<float> out(size_t(sz.width) * sz.height * 3);
    const int step = sz.width * 4;
    RunBoxMean(src.data(), src.step(), out.data(), step, sz, m, kBorderReplicate, nullptr);
    int size = 0;
    GetMinFilterBufferSize32f(sz.width, m, &size);
    Buffer mn(size);
    MinFilterReplicate32f(src.data(), src.step(), out.data() + sz.width * sz.height, step, sz, m,
                          {4, 4}, mn.data());
    const std::vector<uint8_t> cross = MakeMask("cross", m);
    RunMorphology(src.data(), src.step(), out.data() + 2 * sz.width * sz.height, step, sz, cross,
                  m, true);
    return out;
  };
  const int all = omp_get_max_threads();
  const std::vector<float> one = run(1), many = run(std::max(all, 3));
  omp_set_num_threads(all);
  EXPECT_TRUE(std::equal(one.begin(), one.end(), many.begin(),
                         [](float a, float b) { return testing_support::SameBits(a, b); }));
}

}  // namespace

namespace {

// k additions of v to s, one at a time.
double AddInALoop(double s, double v, int64_t k) {
  for (int64_t i = 0; i < k; ++i) s = s + v;
  return s;
}

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(RepeatAdd, GivesTheLoopsBitsForAnyRun) {
  std::mt19937_64 rng(17);
  auto pick = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  int checked = 0;
  for (int i = 0; i < 4000; ++i) {
    double s = 0.0, v = 0.0;
    switch (i % 7) {
      case 0:  // a float sample added to an empty sum, as a run of edge rows is
        v = double(float(pick(0.0, 1.0)));
        break;
      case 1:  // sums of many magnitudes, small steps that round at every addition
        s = pick(-1.0, 1.0) * std::ldexp(1.0, int(rng() % 60) - 20);
        v = pick(-1.0, 1.0) * std::ldexp(1.0, int(rng() % 80) - 60);
        break;
      case 2: {  // a step of an exact half ulp and a half: the tie goes to even
        s = std::ldexp(double((int64_t(1) << 52) + int64_t(rng() % 1000)), -40);
        const double u = std::ldexp(1.0, -40);
        v = (double(rng() % 5) + 0.5) * u * (rng() % 2 ? 1 : -1);
        break;
      }
      case 3:  // steps toward zero and past it
        s = pick(0.0, 1000.0);
        v = -pick(0.0, 1.0);
        break;
      case 4:  // a step below half an ulp: absorbed at once, or after a few
        s = pick(1.0, 2.0) * 1e6;
        v = pick(0.0, 1e-10) * (rng() % 2 ? 1 : -1);
        break;
      case 5:  // column sums of a window, a double with all its bits, added to a row sum
        s = pick(0.0, 100.0);
        v = pick(0.0, 30.0) / 7.0;
        break;
      default:  // whole numbers whose run is exact until it passes 2^53 on the way
        s = std::ldexp(double((int64_t(1) << 40) + int64_t(rng() % (int64_t(1) << 40))),
                       12 + int(rng() % 2)) *
            (rng() % 2 ? 1 : -1);
        v = double(int64_t(rng() % 4096) + 1) * (rng() % 2 ? 1 : -1);
        break;
    }
    const int64_t k = int64_t(rng() % 3 == 0 ? rng() % 20 : rng() % 200000);
    ASSERT_TRUE(SameDouble(kit::RepeatAdd(s, v, k), AddInALoop(s, v, k)))
        << "case " << i % 7 << " s " << s << " v " << v << " k " << k;
    ++checked;
  }
  EXPECT_EQ(checked, 4000);
  // Zeros of either sign, and a run of zeros.
  EXPECT_TRUE(SameDouble(kit::RepeatAdd(-0.0, 0.0, 5), AddInALoop(-0.0, 0.0, 5)));
  EXPECT_TRUE(SameDouble(kit::RepeatAdd(-0.0, -0.0, 5), -0.0));
  EXPECT_TRUE(SameDouble(kit::RepeatAdd(2.5, 0.0, 1000000000), 2.5));
}

namespace {

enum class Data { kUniform, kWideRange, kHeavyEdges, kNonFinite, kNegativeZeros };

// Samples for the box paths: uniform; spread over sixty binades with both signs, so the
// running double sums round; large values of both signs along the first row and column
// and small ones elsewhere, so the sums run large while the edge is in the window and the
// means after it show every rounding they took; a few infinities and NaNs; or zeros of
// both signs.
void FillBoxData(FramedPlane& p, Data data, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    float& v = p.pixels[i];
    const long x = long(i % size_t(p.stepFloats)) - p.margin;
    const long y = long(i / size_t(p.stepFloats)) - p.margin;
    switch (data) {
      case Data::kUniform:
        v = unit(rng);
        break;
      case Data::kWideRange:
        v = std::ldexp(unit(rng), int(rng() % 60) - 40) * (rng() % 2 ? 1.0f : -1.0f);
        break;
      case Data::kHeavyEdges:
        v = (x <= 0 || y <= 0 ? std::ldexp(1.0f, 20 + int(rng() % 10)) + unit(rng)
                              : std::ldexp(unit(rng), -int(rng() % 20))) *
            (rng() % 2 ? 1.0f : -1.0f);
        break;
      case Data::kNonFinite: {
        const uint32_t r = rng() % 400;
        v = r == 0 ? INFINITY : r == 1 ? -INFINITY : r == 2 ? NAN : unit(rng);
        break;
      }
      case Data::kNegativeZeros:
        v = rng() % 3 == 0 ? -0.0f : 0.0f;
        break;
    }
  }
}

// Runs one path, its buffer as large as it asks for.
void RunBoxPath(kit::BoxPath path, const float* src, int srcStep, float* dst, int dstStep,
                ImageSize roi, ImageSize mask, BorderKind border, float value) {
  const int64_t bytes = kit::BoxBufferBytes(path, roi, mask);
  ASSERT_GT(bytes, 0);
  Buffer buf{int(bytes)};
  ASSERT_EQ(kit::BoxMean(path, src, srcStep, dst, dstStep, roi, mask, border, value, buf.data()),
            kStsNoErr);
}

}  // namespace

TEST(BoxMeanPaths, RunsGiveTheRingsBitsForEveryBorderWindowAndSample) {
  // Windows within the region and past it by many times, even and odd, rows and columns
  // alone; the runs path must perform the ring's additions exactly.
  const ImageSize masks[] = {{3, 3}, {2, 4}, {1, 9}, {12, 1}, {31, 17}, {41, 61}, {200, 150}};
  const ImageSize sizes[] = {{1, 1}, {3, 2}, {5, 7}, {23, 16}, {64, 40}};
  const Data datas[] = {Data::kUniform, Data::kWideRange, Data::kHeavyEdges, Data::kNonFinite,
                        Data::kNegativeZeros};
  struct Border {
    BorderKind kind;
    float value;
  } borders[] = {{kBorderReplicate, 0.0f}, {kBorderConst, 0.375f}, {kBorderConst, -1e-30f},
                 {kBorderConst, INFINITY}, {kBorderConst, NAN}, {kBorderInMem, 0.0f}};
  for (ImageSize sz : sizes)
    for (ImageSize m : masks)
      for (const Border& b : borders)
        for (Data data : datas) {
          SCOPED_TRACE(testing::Message() << sz.width << "x" << sz.height << " mask " << m.width
                                          << "x" << m.height << " border " << int(b.kind) << " "
                                          << b.value << " data " << int(data));
          const int margin = b.kind == kBorderInMem ? std::max(m.width, m.height) : 0;
          FramedPlane src(sz.width, sz.height, margin, 3u + sz.width * 7 + m.height);
          FillBoxData(src, data, 11u + m.width + sz.height);
          GuardedPlane ring(sz.width, sz.height), runs(sz.width, sz.height);
          RunBoxPath(kit::BoxPath::kRing, src.data(), src.step(), ring.data(), ring.step(), sz, m,
                     b.kind, b.value);
          RunBoxPath(kit::BoxPath::kRuns, src.data(), src.step(), runs.data(), runs.step(), sz, m,
                     b.kind, b.value);
          for (int y = 0; y < sz.height; ++y)
            for (int x = 0; x < sz.width; ++x)
              ASSERT_TRUE(testing_support::SameBits(runs.at(x, y), ring.at(x, y)))
                  << x << "," << y << ": " << runs.at(x, y) << " against " << ring.at(x, y);
          EXPECT_TRUE(runs.GuardIntact());
          // In place: the runs path reads the region from its copy.
          FramedPlane inPlace = src;
          RunBoxPath(kit::BoxPath::kRuns, inPlace.data(), inPlace.step(), inPlace.data(),
                     inPlace.step(), sz, m, b.kind, b.value);
          for (int y = 0; y < sz.height; ++y)
            for (int x = 0; x < sz.width; ++x)
              ASSERT_TRUE(testing_support::SameBits(inPlace.at(x, y), ring.at(x, y)))
                  << "in place " << x << "," << y;
        }
}

TEST(BoxMeanFilter32f, WindowsPastTheRegionNeedOnlyTheRegionsBuffer) {
  // A 64 x 64 region under windows of 6001 and 40001 pixels, and a 6000 x 4000 one under
  // 2001: the buffer is about the region's (a copy for in place), not the window's.
  struct Case {
    ImageSize roi, mask;
  } cases[] = {{{64, 64}, {6001, 6001}}, {{64, 64}, {40001, 40001}}, {{6000, 4000}, {2001, 2001}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask.width);
    int size = 0;
    ASSERT_EQ(GetBoxFilterBufferSize(c.roi, c.mask, kSampleType32f, 1, &size), kStsNoErr);
    const int64_t region = int64_t(c.roi.width) * c.roi.height * 4;
    EXPECT_LE(size, region * 2 + int64_t(kit::ScratchSlots()) * 64 * c.roi.width);
  }
  // The mean itself: each source pixel weighs as many times as the clamped window holds
  // it, counted here in closed form.
  const ImageSize sz{21, 13}, mask{6001, 4001};
  FramedPlane src(sz.width, sz.height, 0, 2u);
  GuardedPlane dst(sz.width, sz.height);
  int size = 0;
  ASSERT_EQ(GetBoxFilterBufferSize(sz, mask, kSampleType32f, 1, &size), kStsNoErr);
  Buffer buf(size);
  ASSERT_EQ(BoxMeanFilter32f(src.data(), src.step(), dst.data(), dst.step(), sz, mask,
                             kBorderReplicate, nullptr, buf.data()),
            kStsNoErr);
  auto weight = [](int at, int anchor, int m, int extent, int s) {
    const int64_t first = int64_t(at) - anchor, last = first + m - 1;
    if (s == 0) return double(std::max<int64_t>(0, std::min<int64_t>(last, 0) - first + 1));
    if (s == extent - 1)
      return double(std::max<int64_t>(0, last - std::max<int64_t>(first, s) + 1));
    return first <= s && s <= last ? 1.0 : 0.0;
  };
  for (int y = 0; y < sz.height; ++y)
    for (int x = 0; x < sz.width; ++x) {
      double sum = 0.0;
      for (int sy = 0; sy < sz.height; ++sy)
        for (int sx = 0; sx < sz.width; ++sx)
          sum += weight(x, 3000, 6001, sz.width, sx) * weight(y, 2000, 4001, sz.height, sy) *
                 src.at(sx, sy);
      ExpectNear(dst.at(x, y), float(sum / (6001.0 * 4001.0)), "clamped", x, y);
    }
  EXPECT_TRUE(dst.GuardIntact());
}
