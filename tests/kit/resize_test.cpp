/*
 * Tests bilinear float resizing against Sample, a double-precision model that maps pixel centres
 * and replicates the source edges. Resizer runs the setup in its required order: it asks for the
 * state size, fills the state for one source and destination size, then sizes and allocates the
 * work buffer. Run resizes into a destination tile whose size is the destination plane and whose
 * position in the full output is given by the offset. Further tests check exact results for
 * halving and constant images, agreement between tile and whole and across thread counts, and that
 * each invalid argument is refused with nothing written.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GuardedPlane;

// The state depends on both sizes, so one Resizer serves any tile of the destination it was made
// for. The buffer is sized for one channel.
struct Resizer {
  std::vector<unsigned char> state, buffer;
  Resizer(ImageSize from, ImageSize to) {
    // initSize starts at -1 so that the check below fails if the query never writes it.
    int stateSize = 0, initSize = -1;
    EXPECT_EQ(GetResizeSpecSize32f(from, to, kInterpLinear, 0, &stateSize, &initSize), kStsNoErr);
    EXPECT_EQ(initSize, 0);
    state.assign(size_t(stateSize), 0);
    EXPECT_EQ(InitLinearResize32f(from, to, state.data()), kStsNoErr);
    int bufferSize = 0;
    EXPECT_EQ(GetResizeBufferSize32f(state.data(), to, 1, &bufferSize), kStsNoErr);
    buffer.assign(size_t(bufferSize), 0);
  }
  IppStatus Run(GuardedPlane& src, GuardedPlane& dst, ImagePoint offset = {0, 0}) {
    return ResizeLinearPlane32f(src.data(), src.step(), dst.data(), dst.step(), offset, dst.size(),
                                kBorderReplicate, nullptr, state.data(), buffer.data());
  }
};

// Double-precision bilinear sample with replicated edges.
double Sample(GuardedPlane& src, int dw, int dh, int i, int j) {
  // Pixel centres map as s = sl / dl * (k + 0.5) - 0.5, held within 0..sl-1. Halving 8 to 4 at k =
  // 0 gives 0.5, which blends columns 0 and 1 equally. Doubling 4 to 8 at k = 0 gives -0.25, which
  // is held at 0 and replicates the edge.
  auto axis = [](int sl, int dl, int k, int& a, int& b, double& f) {
    const double s = std::clamp(double(sl) / dl * (k + 0.5) - 0.5, 0.0, double(sl - 1));
    a = int(std::floor(s));
    // b is capped at the last sample, so at the far edge both taps read the same pixel.
    b = std::min(a + 1, sl - 1);
    f = s - a;
  };
  int x0, x1, y0, y1;
  double fx, fy;
  axis(src.width(), dw, i, x0, x1, fx);
  axis(src.height(), dh, j, y0, y1, fy);
  const double top = src.at(x0, y0) + fx * (src.at(x1, y0) - src.at(x0, y0));
  const double bottom = src.at(x0, y1) + fx * (src.at(x1, y1) - src.at(x0, y1));
  return top + fy * (bottom - top);
}

float Pattern(int x, int y) { return float((x * 37 + y * 91) % 101) / 100.0f; }

TEST(ResizeLinear, MatchesReferenceMappingWithReplicatedEdges) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{8, 6, 4, 3},   {4, 3, 8, 6},   {5, 5, 3, 7}, {1, 1, 5, 4},
               {7, 1, 3, 2},   {65, 17, 130, 9}, {1000, 3, 500, 1}, {3, 200, 17, 67}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    GuardedPlane src(c.sw, c.sh), dst(c.dw, c.dh);
    src.Fill(Pattern);
    Resizer r(src.size(), dst.size());
    ASSERT_EQ(r.Run(src, dst), kStsNoErr);
    for (int j = 0; j < c.dh; ++j)
      for (int i = 0; i < c.dw; ++i)
        ASSERT_NEAR(dst.at(i, j), Sample(src, c.dw, c.dh, i, j), 1e-6) << i << "," << j;
    EXPECT_TRUE(dst.GuardIntact());
  }
}

TEST(ResizeLinear, HalvingAveragesPairsAndConstantsStayExact) {
  GuardedPlane src(8, 2), dst(4, 1);
  src.Fill([](int x, int y) { return float(x + 10 * y); });
  Resizer r(src.size(), dst.size());
  ASSERT_EQ(r.Run(src, dst), kStsNoErr);
  // Along x, column i maps to 2i + 0.5, which averages 2i and 2i + 1. Along y the two rows, 0 and
  // 10 apart, average to +5. So dst(1, 0) = 2 + 0.5 + 5 = 7.5.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.at(i, 0), 2.0f * i + 0.5f + 5.0f);

  GuardedPlane flat(37, 23), up(101, 57);
  flat.Fill([](int, int) { return 0.7f; });
  Resizer u(flat.size(), up.size());
  ASSERT_EQ(u.Run(flat, up), kStsNoErr);
  for (int j = 0; j < 57; ++j)
    for (int i = 0; i < 101; ++i) ASSERT_EQ(up.at(i, j), 0.7f);
}

TEST(ResizeLinear, TileAtOffsetMatchesWholeAndThreadsAgree) {
  GuardedPlane src(300, 200), whole(700, 500), tile(50, 40);
  src.Fill(Pattern);
  Resizer r(src.size(), whole.size());
  const int saved = omp_get_max_threads();
  // The reference pass uses one thread; the second pass reuses the same state and buffer with the
  // saved thread count and must give equal floats.
  omp_set_num_threads(1);
  ASSERT_EQ(r.Run(src, whole), kStsNoErr);
  std::vector<float> one;
  for (int j = 0; j < 500; ++j)
    for (int i = 0; i < 700; ++i) one.push_back(whole.at(i, j));
  omp_set_num_threads(saved);
  ASSERT_EQ(r.Run(src, whole), kStsNoErr);
  std::vector<float> many;
  for (int j = 0; j < 500; ++j)
    for (int i = 0; i < 700; ++i) many.push_back(whole.at(i, j));
  EXPECT_TRUE(one == many);

  // The tile is 50 x 40 at (613, 451), ending at 663 and 491, so it lies inside the 700 x 500
  // destination the state was made for.
  ASSERT_EQ(r.Run(src, tile, ImagePoint{613, 451}), kStsNoErr);
  for (int j = 0; j < 40; ++j)
    for (int i = 0; i < 50; ++i) ASSERT_EQ(tile.at(i, j), whole.at(613 + i, 451 + j));
}

TEST(ResizeLinear, RefusesBadArgumentsAndWritesNothing) {
  int stateSize = 0, initSize = 0;
  EXPECT_EQ(GetResizeSpecSize32f({4, 4}, {2, 2}, kInterpLinear, 0, nullptr, &initSize),
            kStsNullPtrErr);
  EXPECT_EQ(GetResizeSpecSize32f({0, 4}, {2, 2}, kInterpLinear, 0, &stateSize, &initSize),
            kStsSizeErr);
  // An interpolation value of 1 is refused and kInterpLinear is accepted. A nonzero antialiasing
  // argument is refused with kStsBadArgErr.
  EXPECT_EQ(GetResizeSpecSize32f({4, 4}, {2, 2}, 1, 0, &stateSize, &initSize),
            kStsInterpolationErr);
  EXPECT_EQ(GetResizeSpecSize32f({4, 4}, {2, 2}, kInterpLinear, 1, &stateSize, &initSize),
            kStsBadArgErr);
  // A negative destination height fails before anything is written to the state, so the address of
  // an int serves as the buffer.
  EXPECT_EQ(InitLinearResize32f({4, 4}, {2, -2}, &stateSize), kStsSizeErr);

  GuardedPlane src(4, 4), dst(2, 2);
  src.Fill(Pattern);
  Resizer r(src.size(), dst.size());
  int bufferSize = 0;
  // blank has the right size but never went through InitLinearResize32f, so both the buffer query
  // and the resize refuse it with kStsContextErr.
  std::vector<unsigned char> blank(r.state.size(), 0);
  EXPECT_EQ(GetResizeBufferSize32f(blank.data(), dst.size(), 1, &bufferSize), kStsContextErr);
  EXPECT_EQ(GetResizeBufferSize32f(r.state.data(), dst.size(), 3, &bufferSize), kStsChannelErr);

  struct Case {
    const char* name;
    const float* src;
    int srcStep;
    ImagePoint offset;
    ImageSize size;
    int border;
    const void* state;
    IppStatus expected;
  } cases[] = {
      {"null source", nullptr, src.step(), {0, 0}, dst.size(), kBorderReplicate, r.state.data(),
       kStsNullPtrErr},
      {"empty size", src.data(), src.step(), {0, 0}, {0, 2}, kBorderReplicate, r.state.data(),
       kStsSizeErr},
      {"step", src.data(), 0, {0, 0}, dst.size(), kBorderReplicate, r.state.data(), kStsStepErr},
      {"unfilled state", src.data(), src.step(), {0, 0}, dst.size(), kBorderReplicate,
       blank.data(), kStsContextErr},
      {"tile past the edge", src.data(), src.step(), {1, 0}, dst.size(), kBorderReplicate,
       r.state.data(), kStsSizeErr},
      {"negative offset", src.data(), src.step(), {0, -1}, {1, 1}, kBorderReplicate,
       r.state.data(), kStsSizeErr},
      {"constant border", src.data(), src.step(), {0, 0}, dst.size(), kBorderConst,
       r.state.data(), kStsBorderErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResizeLinearPlane32f(c.src, c.srcStep, dst.data(), dst.step(), c.offset, c.size,
                                   c.border, nullptr, c.state, r.buffer.data()),
              c.expected);
    // Each case must fail before it writes any pixel of dst.
    EXPECT_TRUE(dst.RegionUntouched());
  }
}

}  // namespace
