// The kit's parallel regions fork the whole team: operations with work for fewer threads
// than the team has (few rows, few work slots) let the others wait instead of running a
// smaller team, which would make the runtime end the others and create them again at the
// next region.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <set>
#include <vector>

#include "kit/kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TeamThreadIds;

// A Gaussian of sigma 2 (13 taps), src and dst the same plane or not.
void Blur(std::vector<float>& src, std::vector<float>& dst, ImageSize roi) {
  int stateSize = 0, bufferSize = 0;
  ASSERT_EQ(GetGaussianFilterSizes(roi, 13, kSampleType32f, 1, &stateSize, &bufferSize),
            kStsNoErr);
  std::vector<unsigned char> state(size_t(stateSize), 0), buffer(size_t(bufferSize), 0);
  ASSERT_EQ(InitGaussianFilter(roi, 13, 2.0f, kBorderReplicate, kSampleType32f, 1, state.data(),
                               buffer.data()),
            kStsNoErr);
  ASSERT_EQ(GaussianFilterBorder32f(src.data(), roi.width * 4, dst.data(), roi.width * 4, roi,
                                    0.0f, state.data(), buffer.data()),
            kStsNoErr);
}

TEST(KitRegions, OperationsWithFewerWorkersKeepTheWholeTeam) {
  const int saved = omp_get_max_threads();
  // More threads than the work slots of the Gaussian and the resize (one per processor).
  const int team = omp_get_num_procs() + 2;
  omp_set_num_threads(team);
  // Enough work to fork; 64 rows give the Gaussian two bands of 32.
  const int w = 2000, h = 64;
  std::vector<float> src(size_t(w) * h), dst(size_t(w) * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = float(i % 97) / 97.0f;
  const ImageSize roi{w, h};

  struct Case {
    const char* name;
    void (*run)(std::vector<float>& src, std::vector<float>& dst, ImageSize roi);
  };
  const Case cases[] = {
      {"Gaussian, separate planes",
       [](std::vector<float>& s, std::vector<float>& d, ImageSize r) { Blur(s, d, r); }},
      {"Gaussian, in place", [](std::vector<float>& s, std::vector<float>&, ImageSize r) {
         Blur(s, s, r);
       }},
      {"bilinear resize",
       [](std::vector<float>& s, std::vector<float>& d, ImageSize r) {
         int stateSize = 0, initSize = 0, bufferSize = 0;
         ASSERT_EQ(GetResizeSpecSize32f(r, r, kInterpLinear, 0, &stateSize, &initSize),
                   kStsNoErr);
         std::vector<unsigned char> state(size_t(stateSize), 0);
         ASSERT_EQ(InitLinearResize32f(r, r, state.data()), kStsNoErr);
         ASSERT_EQ(GetResizeBufferSize32f(state.data(), r, 1, &bufferSize), kStsNoErr);
         std::vector<unsigned char> buffer(size_t(bufferSize), 0);
         ASSERT_EQ(ResizeLinearPlane32f(s.data(), r.width * 4, d.data(), r.width * 4,
                                        ImagePoint{0, 0}, r, kBorderReplicate, nullptr,
                                        state.data(), buffer.data()),
                   kStsNoErr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<long> before = TeamThreadIds();
    ASSERT_EQ(int(before.size()), team);
    c.run(src, dst, roi);
    // Every thread of the next region is one that was there before the operation.
    const std::set<long> after = TeamThreadIds();
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
  }
  omp_set_num_threads(saved);
}

}  // namespace
