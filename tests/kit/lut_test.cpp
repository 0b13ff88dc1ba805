/*
 * Tests the kit's float lookup operations against a scalar model of their results.
 * LookupTableInPlace32f scales each sample, turns it into a table index held inside the table, and
 * writes that entry back. CubicLookupPlane32f maps a source plane through a pair of values and
 * levels arrays into a destination that may be the source itself. The tests cover row widths that
 * give different body and tail lengths, both ends of a table too large for every index to be a
 * float, calls that must fail before writing anything, in-place runs, and agreement across code
 * paths. GuardedPlane checks afterwards that nothing outside a region changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GuardedPlane;

TEST(LookupTableInPlace32f, EveryWidthStaysInsideRegionAndTable) {
  // The table sits between sentinels: a read outside it would show up as a sentinel value.
  std::vector<float> storage = {-1.0f, 100.0f, 101.0f, 102.0f, 103.0f, -1.0f};
  // The table starts one past the first sentinel, so reading table[-1] or table[4] would return -1
  // and fail the comparison.
  const float* table = storage.data() + 1;
  // Widths sit just below, at and just above multiples of 4, 8, 16 and 64, so vector bodies and
  // scalar tails of many lengths both run.
  for (int w : {1, 3, 4, 5, 7, 8, 15, 16, 17, 63, 64, 65}) {
    SCOPED_TRACE(w);
    GuardedPlane p(w, 2);
    p.Fill([](int x, int y) { return (float(x) - 5.0f) * 0.11f + float(y); });
    // Four entries with scale 3.999. For x = 10, y = 0 the sample is 0.55, which scales to about
    // 2.199, so index 2 and entry 102; for x = 16, y = 1 it is 2.21, which scales to about 8.84
    // and is held at index 3, entry 103.
    ASSERT_EQ(LookupTableInPlace32f(p.data(), p.step(), p.size(), table, 4, 3.999f), kStsNoErr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) {
        const float t = ((float(x) - 5.0f) * 0.11f + float(y)) * 3.999f;
        // Non-positive products go to 0 instead of being truncated: x = 0, y = 0 gives -0.55 *
        // 3.999, about -2.2, which picks entry 100. Products of 3 or more go to the last index.
        const int i = t <= 0.0f ? 0 : (t >= 3.0f ? 3 : int(t));
        EXPECT_EQ(p.at(x, y), table[i]) << x << "," << y;
      }
    EXPECT_TRUE(p.GuardIntact());
  }
}

TEST(LookupTableInPlace32f, HugeTablesKeepTheLastIndexInside) {
  // n - 1 = 2^24 + 3 is not a float; rounding it up would index entry n. The top end of
  // the table (its last float-reachable entries) is what large samples get.
  const int n = (1 << 24) + 4;
  // Every entry except the last two holds 1.0, so getting 7 shows that a large sample landed on
  // index n - 1 or on n - 2 (16777218, the largest float not above n - 1).
  std::vector<float> table(size_t(n), 1.0f);
  table[size_t(n) - 1] = 7.0f;
  table[size_t(n) - 2] = 7.0f;
  // 1e30 and 2.0 both scale far past n and must land at the top. NaN must give an ordinary entry,
  // not the top one.
  float v[4] = {1e30f, 2.0f, 1.0f, std::nanf("")};
  // A step of 16 bytes is one row of four floats.
  ASSERT_EQ(LookupTableInPlace32f(v, 16, ImageSize{4, 1}, table.data(), n, float(n)), kStsNoErr);
  EXPECT_EQ(v[0], 7.0f);
  EXPECT_EQ(v[1], 7.0f);
  EXPECT_EQ(v[3], 1.0f);
}

// Every call runs while the cases array is being built, before the loop compares statuses. The
// region checks after the loop therefore cover all five calls.
TEST(LookupKit, ErrorsWriteNothing) {
  GuardedPlane p(4, 2), d(4, 2);
  const float table[] = {1.0f, 2.0f};
  struct Case {
    const char* name;
    IppStatus got;
    IppStatus want;
  } cases[] = {
      {"null table", LookupTableInPlace32f(p.data(), p.step(), p.size(), nullptr, 2, 1.0f), kStsNullPtrErr},
      {"empty table", LookupTableInPlace32f(p.data(), p.step(), p.size(), table, 0, 1.0f), kStsSizeErr},
      {"cubic with one level", CubicLookupPlane32f(p.data(), p.step(), d.data(), d.step(), d.size(), table, table, 1), kStsLutLevelsErr},
      {"cubic null levels", CubicLookupPlane32f(p.data(), p.step(), d.data(), d.step(), d.size(), table, nullptr, 2), kStsNullPtrErr},
      {"cubic bad step", CubicLookupPlane32f(p.data(), 0, d.data(), d.step(), d.size(), table, table, 2), kStsStepErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  EXPECT_TRUE(p.RegionUntouched());
  EXPECT_TRUE(d.RegionUntouched());
}

// The first call writes into b and the second overwrites a with itself. Matching bits show that
// the in-place run reads each sample before its result is stored.
TEST(CubicLookupPlane32f, SourceMayBeDestinationAndGuardsHold) {
  const float levels[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  const float values[] = {0.0f, 0.5f, 0.7f, 0.9f, 1.0f};
  for (int w : {1, 5, 17}) {
    SCOPED_TRACE(w);
    GuardedPlane a(w, 2), b(w, 2);
    // For w = 17 the largest sample is (16 + 3) / 20 = 0.95, so all inputs stay within the 0 to 1
    // levels.
    auto fill = [](int x, int y) { return float(x + 3 * y) / 20.0f; };
    a.Fill(fill);
    b.Fill(fill);
    ASSERT_EQ(CubicLookupPlane32f(a.data(), a.step(), b.data(), b.step(), a.size(), values, levels, 5), kStsNoErr);
    ASSERT_EQ(CubicLookupPlane32f(a.data(), a.step(), a.data(), a.step(), a.size(), values, levels, 5), kStsNoErr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) EXPECT_EQ(a.at(x, y), b.at(x, y));
    EXPECT_TRUE(a.GuardIntact());
    EXPECT_TRUE(b.GuardIntact());
  }
}

}  // namespace

namespace {

TEST(CubicLookupPlane32f, EveryCodePathGivesTheSameBits) {
  const float levels[] = {0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f};
  const float values[] = {0.0f, 0.05f, 0.35f, 0.5f, 0.65f, 0.95f, 1.0f};
  const int w = 203, h = 7;
  std::vector<float> src(size_t(w) * h);
  // Samples run from -0.05 to 1.049, so some fall below the first level and some above the last.
  // For example, i = 1 gives -0.013 and i = 30 gives 10 / 1000 - 0.05 = -0.04.
  for (size_t i = 0; i < src.size(); ++i) src[i] = float((i * 37) % 1100) / 1000.0f - 0.05f;
  src[5] = std::nanf("");
  // For n of 2 and 3 only that many leading levels and values are used, so inputs above the last
  // level are common. The width of 203 leaves a tail on every row.
  for (int n : {2, 3, 7}) {
    SCOPED_TRACE(n);
    const KitCodePath saved = KitGetCodePath();
    std::vector<std::vector<float>> out;
    for (KitCodePath path : {kPathSse2, kPathAvx2}) {
      // KitSetCodePath returns the path it actually set, so a path the CPU lacks is skipped and
      // adds no output.
      if (KitSetCodePath(path) != path) continue;
      out.emplace_back(src.size());
      ASSERT_EQ(CubicLookupPlane32f(src.data(), w * 4, out.back().data(), w * 4, ImageSize{w, h},
                                    values, levels, n),
                kStsNoErr);
    }
    // The saved path is restored before the comparisons, so a failed comparison leaves the global
    // path setting as it was.
    KitSetCodePath(saved);
    // The first path that ran is the reference. With only one path available, nothing is compared.
    for (size_t r = 1; r < out.size(); ++r)
      for (size_t i = 0; i < src.size(); ++i)
        ASSERT_TRUE(testing_support::SameBits(out[r][i], out[0][i])) << i;
  }
}

}  // namespace
