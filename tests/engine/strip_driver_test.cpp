/*
 * Checks how DoMP splits a source and destination into row strips and runs a callback on each,
 * possibly in parallel. Record works out each strip's first row from its data pointer, adds 1 to
 * every destination pixel it is handed and logs the visit under a lock. This shows both coverage
 * and double visits. Parameterized runs repeat with 1 and 4 threads, and exceptions thrown from a
 * strip must reach the caller unchanged.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/strip_driver.h"
#include "tests/support/test_support.h"

namespace {

struct Visit {
  int firstRow;
  int rows;
  int srcPlanes;
  int dstPlanes;
};

struct Recorder {
  const VxImage* source;
  std::mutex lock;
  std::vector<Visit> visits;
};

void Record(VxImage& src, VxImage& dst, void* context) {
  auto* rec = static_cast<Recorder*>(context);
  // The data pointers are float pointers and steps[0] is in bytes, so the offset from the full
  // image's start divided by floats per row is the strip's first source row.
  const int firstRow = int((src.data[0] - rec->source->data[0]) / (src.steps[0] / 4));
  // Mark the destination rows so coverage can be checked.
  for (int y = 0; y < dst.height; ++y)
    for (int x = 0; x < dst.width; ++x) dst.data[0][y * (dst.steps[0] / 4) + x] += 1.0f;
  // Workers call this concurrently, so appends to visits are serialized.
  std::lock_guard<std::mutex> guard(rec->lock);
  rec->visits.push_back({firstRow, src.height, src.planes, dst.planes});
}

class DoMPTest : public testing::TestWithParam<int> {};

TEST_P(DoMPTest, EveryRowVisitedOnceInStripsOfTen) {
  omp_set_num_threads(GetParam());
  for (int height : {0, 1, 10, 199, 200, 201, 1080}) {
    SCOPED_TRACE(height);
    // At least one row is allocated, then height is set to 0, so the empty case runs over a valid
    // buffer.
    VxImage src(7, std::max(height, 1), 3);
    src.height = height;
    VxImage dst(7, std::max(height, 1), 1);
    dst.height = height;
    testing_support::FillImage(dst, [](int, int, int) { return 0.0f; });
    Recorder rec{&src, {}, {}};
    DoMP(src, dst, Record, &rec);
    std::vector<int> seen(size_t(height), 0);
    for (const Visit& v : rec.visits) {
      EXPECT_GT(v.rows, 0);
      EXPECT_LE(v.rows, 10);
      EXPECT_EQ(v.srcPlanes, 3);
      EXPECT_EQ(v.dstPlanes, 1);
      for (int r = v.firstRow; r < v.firstRow + v.rows; ++r) seen[size_t(r)]++;
    }
    for (int r = 0; r < height; ++r) ASSERT_EQ(seen[size_t(r)], 1) << "row " << r;
    // Every pixel must be exactly 1: a second visit would make it 2, a missed one leave it 0.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(dst.GetPixel(0, x, y), 1.0f);
  }
  // Restores the default thread count so later tests are not limited.
  omp_set_num_threads(omp_get_num_procs());
}

INSTANTIATE_TEST_SUITE_P(Threads, DoMPTest, testing::Values(1, 4), [](const auto& info) {
  return "threads" + std::to_string(info.param);
});

TEST(DoMP, TileAndStripSizesFollowTheRule) {
  VxImage src(3, 201, 1), dst(3, 201, 1);
  Recorder rec{&src, {}, {}};
  DoMP(src, dst, Record, &rec);
  std::sort(rec.visits.begin(), rec.visits.end(),
            [](const Visit& a, const Visit& b) { return a.firstRow < b.firstRow; });
  std::vector<int> rows;
  for (const Visit& v : rec.visits) rows.push_back(v.rows);
  // Worked example: 201 rows make four tiles of 51, 51, 51 and 48 rows. Each tile is cut into
  // strips of 10 with a shorter last strip: 51 gives five 10s and a 1, and 48 gives four 10s and
  // an 8.
  const std::vector<int> expected = {10, 10, 10, 10, 10, 1, 10, 10, 10, 10, 10, 1,
                                     10, 10, 10, 10, 10, 1, 10, 10, 10, 10, 8};
  EXPECT_EQ(rows, expected);
}

// A larger destination is cut like the source: the routine is handed destination strips of
// the source's width and rows, so nothing right of or below the source's region is written.
TEST(DoMP, LargerDestinationIsWrittenInTheSourcesRegionOnly) {
  for (int height : {37, 201}) {
    SCOPED_TRACE(height);
    VxImage src(7, height, 3), dst(12, height + 23, 1);
    testing_support::FillImage(dst, [](int, int, int) { return 0.0f; });
    Recorder rec{&src, {}, {}};
    DoMP(src, dst, Record, &rec);
    for (int y = 0; y < dst.height; ++y)
      for (int x = 0; x < dst.width; ++x)
        ASSERT_EQ(dst.GetPixel(0, x, y), x < 7 && y < height ? 1.0f : 0.0f) << x << "," << y;
  }
}

struct Thrower {
  std::atomic<int> countdown;
};

// Throws on the n-th strip handed out, whichever worker gets it.
void ThrowOnStrip(VxImage&, VxImage&, void* context) {
  auto* t = static_cast<Thrower*>(context);
  // fetch_sub returns the previous value, so only the (countdown+1)-th call throws; later calls
  // see negative values and return.
  if (t->countdown.fetch_sub(1) == 0) throw std::runtime_error("strip failed");
}

TEST_P(DoMPTest, ExceptionReachesCallerUnchanged) {
  omp_set_num_threads(GetParam());
  // The 400 rows give 40 strips, so the throw also happens at strip 21 when countdown is 20.
  for (int at : {0, 3, 20}) {
    VxImage src(4, 400, 1), dst(4, 400, 1);
    Thrower t{at};
    try {
      DoMP(src, dst, ThrowOnStrip, &t);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "strip failed");
    }
  }
  VxImage src(4, 50, 1), dst(4, 50, 1);
  auto noMemory = [](VxImage&, VxImage&, void*) { throw NO_MEMORY_ERROR{}; };
  // The library's own error type must also pass through DoMP without being replaced.
  EXPECT_THROW(DoMP(src, dst, noMemory, nullptr), NO_MEMORY_ERROR);
  omp_set_num_threads(omp_get_num_procs());
}

}  // namespace
