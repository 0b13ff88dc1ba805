/*
 * Tests the single-channel float Gaussian filter. The sizing, set-up and run calls are each
 * checked for bad arguments, and refused calls must leave the destination untouched. Outputs are
 * then compared with a double-precision reference on each CPU code path the kit accepts, for
 * replicated and in-memory borders. Further tests cover constant planes, identical bytes for any
 * thread count and for in-place runs, and kernels far wider than the plane. The Filter helper
 * sizes first and then initialises, keeping the first failing status. GuardedPlane planes let each
 * test check the guard memory after a run.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "kit/kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GuardedPlane;

// A sized and filled filter with vector-owned state and buffer.
struct Filter {
  // Sized by the byte counts from GetGaussianFilterSizes and zero-filled before InitGaussianFilter
  // writes into them.
  std::vector<unsigned char> state, buffer;
  // Holds the first failing status, from sizing or from set-up. Tests check it before calling Run.
  IppStatus status = kStsNoErr;
  Filter(ImageSize roi, int kernelSize, float sigma, int border = kBorderReplicate) {
    int stateSize = 0, bufferSize = 0;
    status = GetGaussianFilterSizes(roi, kernelSize, kSampleType32f, 1, &stateSize, &bufferSize);
    // A sizing failure leaves both vectors empty and skips set-up, so status keeps the sizing
    // error.
    if (status != kStsNoErr) return;
    state.assign(size_t(stateSize), 0);
    buffer.assign(size_t(bufferSize), 0);
    status = InitGaussianFilter(roi, kernelSize, sigma, border, kSampleType32f, 1, state.data(),
                                buffer.data());
  }
  // The border value is always 0.0f; only replicated and in-memory borders get past set-up in
  // these tests.
  IppStatus Run(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi) {
    return GaussianFilterBorder32f(src, srcStep, dst, dstStep, roi, 0.0f, state.data(),
                                   buffer.data());
  }
};

// Double-precision separable reference. With `replicate` rows and columns are clamped into
// the region, otherwise read from memory around it.
std::vector<double> Reference(GuardedPlane& src, int r, float sigma, bool replicate) {
  // Sampled Gaussian of 2r+1 taps normalised to sum 1. For r=1 and sigma=1 the raw weights 0.607,
  // 1, 0.607 sum to 2.213 and become 0.274, 0.452, 0.274.
  std::vector<double> taps(size_t(2 * r + 1));
  double sum = 0.0;
  for (int k = 0; k <= 2 * r; ++k) {
    taps[size_t(k)] = std::exp(-double(k - r) * (k - r) / (2.0 * double(sigma) * sigma));
    sum += taps[size_t(k)];
  }
  for (double& t : taps) t /= sum;
  const int w = src.width(), h = src.height();
  // With replicate, out-of-range coordinates clamp to the nearest edge pixel, so x=-3 reads column
  // 0.
  auto at = [&](int x, int y) -> double {
    if (replicate) {
      x = std::clamp(x, 0, w - 1);
      y = std::clamp(y, 0, h - 1);
    }
    return src.at(x, y);
  };
  std::vector<double> out(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = 0.0;
      // Filters each row horizontally, then weights the row sums vertically, which equals the 2-D
      // kernel taps[j]*taps[k].
      for (int j = -r; j <= r; ++j) {
        double row = 0.0;
        for (int k = -r; k <= r; ++k) row += taps[size_t(k + r)] * at(x + k, y + j);
        v += taps[size_t(j + r)] * row;
      }
      out[size_t(y) * w + x] = v;
    }
  return out;
}

// Values run from 0.00 to 1.00 in steps of 0.01 for non-negative x and y, for example Pattern(1,
// 1) = 128 % 101 / 100 = 0.27.
float Pattern(int x, int y) { return float((x * 37 + y * 91) % 101) / 100.0f; }

// Runs a test body once per code path the CPU has.
template <class Fn>
void ForEachPath(Fn&& fn) {
  const KitCodePath saved = KitGetCodePath();
  for (KitCodePath p : {kPathSse2, kPathAvx2, kPathAvx512}) {
    // Paths whose set call returns a different path are skipped, so the body runs only on accepted
    // paths.
    if (KitSetCodePath(p) != p) continue;
    SCOPED_TRACE(testing::Message() << "path " << int(p));
    fn();
  }
  // Restores the entry path so later tests are unaffected.
  KitSetCodePath(saved);
}

TEST(GaussianFilter, SizingAndSetUpRefuseBadArguments) {
  int stateSize = -1, bufferSize = -1;
  const ImageSize roi{16, 8};
  struct Case {
    const char* name;
    ImageSize roi;
    int kernelSize, dataType, channels;
    IppStatus expected;
  } cases[] = {
      {"1 tap", roi, 1, kSampleType32f, 1, kStsKernelSizeErr},
      {"even", roi, 4, kSampleType32f, 1, kStsKernelSizeErr},
      {"negative", roi, -3, kSampleType32f, 1, kStsKernelSizeErr},
      {"beyond the largest radius", roi, INT_MAX, kSampleType32f, 1, kStsKernelSizeErr},
      {"empty region", {0, 8}, 3, kSampleType32f, 1, kStsSizeErr},
      {"negative height", {16, -2}, 3, kSampleType32f, 1, kStsSizeErr},
      {"8-bit samples", roi, 3, 1, 1, kStsDataTypeErr},
      {"three channels", roi, 3, kSampleType32f, 3, kStsChannelErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetGaussianFilterSizes(c.roi, c.kernelSize, c.dataType, c.channels, &stateSize,
                                     &bufferSize),
              c.expected);
  }
  // A null state-size pointer is refused even though every other argument is valid.
  EXPECT_EQ(GetGaussianFilterSizes(roi, 3, kSampleType32f, 1, nullptr, &bufferSize),
            kStsNullPtrErr);
  ASSERT_EQ(GetGaussianFilterSizes(roi, 9, kSampleType32f, 1, &stateSize, &bufferSize), kStsNoErr);
  EXPECT_GT(stateSize, 0);
  EXPECT_GT(bufferSize, 0);

  struct InitCase {
    const char* name;
    float sigma;
    int border;
    IppStatus expected;
  } inits[] = {
      {"sigma 0", 0.0f, kBorderReplicate, kStsBadArgErr},
      {"negative sigma", -1.0f, kBorderReplicate, kStsBadArgErr},
      {"NaN sigma", std::numeric_limits<float>::quiet_NaN(), kBorderReplicate, kStsBadArgErr},
      {"constant border", 1.0f, kBorderConst, kStsBorderErr},
  };
  for (const InitCase& c : inits) {
    SCOPED_TRACE(c.name);
    // Sizing with kernel 9 succeeds here, so status holds the set-up error for each case.
    Filter f(roi, 9, c.sigma, c.border);
    EXPECT_EQ(f.status, c.expected);
  }
}

TEST(GaussianFilter, RunRefusesBadArgumentsAndWritesNothing) {
  const ImageSize roi{8, 6};
  Filter f(roi, 5, 1.0f);
  ASSERT_EQ(f.status, kStsNoErr);
  GuardedPlane src(8, 6), dst(8, 6);
  src.Fill(Pattern);
  EXPECT_EQ(f.Run(nullptr, src.step(), dst.data(), dst.step(), roi), kStsNullPtrErr);
  EXPECT_EQ(f.Run(src.data(), src.step(), dst.data(), dst.step(), {0, 6}), kStsSizeErr);
  EXPECT_EQ(f.Run(src.data(), 0, dst.data(), dst.step(), roi), kStsStepErr);
  // A region larger than the set-up's is refused; a smaller one is allowed, as a later test shows.
  EXPECT_EQ(f.Run(src.data(), src.step(), dst.data(), dst.step(), {9, 6}), kStsSizeErr)
      << "a region larger than the set-up's";
  // Zeroed state of the right size, never initialised, must be refused as a context error.
  std::vector<unsigned char> blank(f.state.size(), 0);
  EXPECT_EQ(GaussianFilterBorder32f(src.data(), src.step(), dst.data(), dst.step(), roi, 0.0f,
                                    blank.data(), f.buffer.data()),
            kStsContextErr);
  // None of the refused runs above may write the region or the guard around it.
  EXPECT_TRUE(dst.RegionUntouched());
  EXPECT_TRUE(dst.GuardIntact());
}

// Widths and heights hit every vector tail; the small planes with wide kernels fold taps.
TEST(GaussianFilter, MatchesDoublePrecisionReferenceOnEveryPath) {
  // {3,5,1,0.01} gives taps that are nearly an identity; {7,30,40,10} has a radius far beyond the
  // width.
  struct Case {
    int w, h, r;
    float sigma;
  } cases[] = {
      {1, 1, 4, 1.0f},    {1, 9, 4, 1.0f},     {9, 1, 4, 1.0f},     {3, 5, 1, 0.01f},
      {17, 6, 4, 1.0f},   {63, 7, 13, 2.5f},   {64, 20, 4, 1.0f},   {65, 9, 2, 0.5f},
      {130, 40, 13, 2.5f}, {5, 4, 12, 3.0f},   {7, 30, 40, 10.0f},  {200, 3, 20, 5.0f},
  };
  ForEachPath([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
      GuardedPlane src(c.w, c.h), dst(c.w, c.h);
      src.Fill(Pattern);
      Filter f(src.size(), 2 * c.r + 1, c.sigma);
      ASSERT_EQ(f.status, kStsNoErr);
      ASSERT_EQ(f.Run(src.data(), src.step(), dst.data(), dst.step(), src.size()), kStsNoErr);
      // Compared with the clamped reference because the filter was set up with the replicate
      // border.
      const std::vector<double> ref = Reference(src, c.r, c.sigma, true);
      double worst = 0.0;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          worst = std::max(worst, std::fabs(dst.at(x, y) - ref[size_t(y) * c.w + x]));
      // Absolute tolerance on outputs that lie in [0, 1], as Pattern's values do.
      EXPECT_LT(worst, 2e-6);
      EXPECT_TRUE(dst.GuardIntact());
    }
  });
}

TEST(GaussianFilter, InMemoryBorderReadsThePixelsAroundTheRegion) {
  // A 20 x 12 region inside a 30 x 22 plane with real pixels around it.
  const int r = 5;
  GuardedPlane outer(30, 22), dst(20, 12);
  outer.Fill(Pattern);
  // The region starts at (5, 5), so r pixels exist on every side: 5 + 20 + 5 = 30 and 5 + 12 + 5 =
  // 22.
  const float* src = &outer.at(r, r);
  ForEachPath([&] {
    Filter f(dst.size(), 2 * r + 1, 2.0f, kBorderInMem);
    ASSERT_EQ(f.status, kStsNoErr);
    ASSERT_EQ(f.Run(src, outer.step(), dst.data(), dst.step(), dst.size()), kStsNoErr);
    // The reference over the same pixels: a region of the outer plane, read without clamping.
    GuardedPlane window(20, 12);
    std::vector<double> ref(20 * 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) {
        double sum = 0.0, v = 0.0;
        for (int j = -r; j <= r; ++j)
          for (int k = -r; k <= r; ++k) {
            // With sigma 2, 2*sigma^2 = 8, so this is the full 2-D weight, normalised by its own
            // sum instead of separable taps.
            const double t = std::exp(-double(j * j + k * k) / 8.0);
            sum += t;
            // Reads the outer plane at offset r with no clamping, matching what the in-memory
            // border reads.
            v += t * outer.at(x + r + k, y + r + j);
          }
        ref[size_t(y) * 20 + x] = v / sum;
      }
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) EXPECT_NEAR(dst.at(x, y), ref[size_t(y) * 20 + x], 2e-6);
    EXPECT_TRUE(dst.GuardIntact());
  });
}

TEST(GaussianFilter, ConstantPlanesStayConstant) {
  struct Case {
    int w, h, r;
  } cases[] = {{1, 40, 4}, {40, 1, 4}, {33, 17, 13}, {6, 5, 30}, {300, 200, 120}};
  for (float c : {1.0f, 0.0f, 0.3f, 7.5f}) {
    ForEachPath([&] {
      for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c << ", " << k.w << "x" << k.h << " r "
                                        << k.r);
        GuardedPlane src(k.w, k.h), dst(k.w, k.h);
        src.Fill([&](int, int) { return c; });
        // Sigma is r/4, so r=4 gives sigma 1 and r=120 gives 30.
        Filter f(src.size(), 2 * k.r + 1, float(k.r) / 4.0f);
        ASSERT_EQ(f.Run(src.data(), src.step(), dst.data(), dst.step(), src.size()), kStsNoErr);
        const float first = dst.at(0, 0);
        // Constants 1 and 0 must come out exact; other constants may differ by rounding, within 8
        // units in the last place.
        if (c == 1.0f || c == 0.0f)
          EXPECT_EQ(first, c);
        else
          EXPECT_LE(testing_support::UlpDistance(first, c), 8);
        // Every pixel must equal the first bit for bit, so edges and tails may not differ from the
        // middle.
        for (int y = 0; y < k.h; ++y)
          for (int x = 0; x < k.w; ++x) ASSERT_EQ(dst.at(x, y), first) << x << "," << y;
      }
    });
  }
}

// Large enough for several bands; the kernel reaches well past a band's height.
TEST(GaussianFilter, SameBytesForAnyThreadCountAndInPlace) {
  const int w = 301, h = 700;
  GuardedPlane src(w, h);
  src.Fill(Pattern);
  const int saved = omp_get_max_threads();
  for (int r : {4, 60}) {
    for (int border : {int(kBorderReplicate), int(kBorderInMem)}) {
      ForEachPath([&] {
        SCOPED_TRACE(testing::Message() << "r " << r << " border " << border);
        // The in-memory border reads r pixels around: use the inner part of the plane.
        const int m = border == kBorderInMem ? r : 0;
        const ImageSize roi{w - 2 * m, h - 2 * m};
        const float* in = &src.at(m, m);
        Filter f(roi, 2 * r + 1, float(r) / 4.0f, border);
        ASSERT_EQ(f.status, kStsNoErr);
        std::vector<std::vector<float>> results;
        // Each thread count writes into a fresh plane; the three results must match exactly.
        for (int threads : {1, 3, 8}) {
          omp_set_num_threads(threads);
          GuardedPlane dst(w, h);
          ASSERT_EQ(f.Run(in, src.step(), &dst.at(m, m), dst.step(), roi), kStsNoErr);
          std::vector<float> out;
          for (int y = m; y < h - m; ++y)
            for (int x = m; x < w - m; ++x) out.push_back(dst.at(x, y));
          results.push_back(out);
        }
        // In place, with all threads: the copy's halo rows must be read before any band writes.
        omp_set_num_threads(saved);
        GuardedPlane copy(w, h);
        // The copy starts with the same pixels as src, so the in-place result is comparable with
        // the others.
        copy.Fill([&](int x, int y) { return src.at(x, y); });
        ASSERT_EQ(f.Run(&copy.at(m, m), copy.step(), &copy.at(m, m), copy.step(), roi), kStsNoErr);
        std::vector<float> inPlace;
        for (int y = m; y < h - m; ++y)
          for (int x = m; x < w - m; ++x) inPlace.push_back(copy.at(x, y));
        EXPECT_TRUE(results[0] == results[1]);
        EXPECT_TRUE(results[0] == results[2]);
        EXPECT_TRUE(results[0] == inPlace);
      });
    }
  }
  // Restores the thread count changed inside the loops.
  omp_set_num_threads(saved);
}

TEST(GaussianFilter, SmallerRegionThanSetUpAndHugeKernelOnSmallPlane) {
  // A set-up for 40 x 30 serves a 10 x 7 region; a kernel of radius 10^6 folds onto the edges.
  GuardedPlane src(10, 7), a(10, 7), b(10, 7);
  src.Fill(Pattern);
  // Set up for 40 x 30 but run on 10 x 7; the result must equal that of an exact-size set-up.
  Filter big({40, 30}, 2 * 6 + 1, 2.0f);
  Filter exact({10, 7}, 2 * 6 + 1, 2.0f);
  ASSERT_EQ(big.Run(src.data(), src.step(), a.data(), a.step(), src.size()), kStsNoErr);
  ASSERT_EQ(exact.Run(src.data(), src.step(), b.data(), b.step(), src.size()), kStsNoErr);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(a.at(x, y), b.at(x, y));

  // Each in-region tap weighs about 1/(250000*sqrt(2*pi)), or 1.6e-6. The 10 columns therefore
  // hold about 1.6e-5 of the weight, and replication puts almost half the rest on each edge
  // column; rows behave the same way.
  Filter huge(src.size(), 2 * 1000000 + 1, 250000.0f);
  ASSERT_EQ(huge.status, kStsNoErr);
  ASSERT_EQ(huge.Run(src.data(), src.step(), a.data(), a.step(), src.size()), kStsNoErr);
  // Nearly flat taps: every output is close to the mean of the four corner pixels.
  const double corners =
      (src.at(0, 0) + src.at(9, 0) + src.at(0, 6) + src.at(9, 6)) / 4.0;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_NEAR(a.at(x, y), corners, 1e-4);
}

}  // namespace
