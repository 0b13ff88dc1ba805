/*
 * Tests the kit's float exponential, natural log, plane minimum and maximum, and two-sided
 * threshold. RunRow lays the inputs out as one row of a plane and runs an in-place operation on
 * it; Exp and Log wrap it for the two functions. MaxUlp then sweeps bit-pattern ranges against
 * double-precision results. Special values are compared bit for bit, while other results may
 * differ by one ulp. Further tests check that the result does not change with the OpenMP thread
 * count, the selected code path or the plane width, and that no write reaches past a region.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kit/kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GuardedPlane;
using testing_support::SameBits;
using testing_support::UlpDistance;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

// memcpy copies the bits without breaking aliasing rules, so the sweeps can build a float from any
// 32-bit pattern, including NaNs and subnormals.
float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Runs an in-place plane operation over a vector of inputs laid out as one row (so both
// the vector body and the tail see them) and returns the outputs.
template <class Op>
std::vector<float> RunRow(const std::vector<float>& in, Op op) {
  std::vector<float> v = in;
  // The step is in bytes, four per float, and the width is the whole vector, so the inputs fill a
  // single row.
  op(v.data(), int(v.size() * 4), ImageSize{int(v.size()), 1});
  return v;
}

std::vector<float> Exp(const std::vector<float>& in) {
  return RunRow(in, [](float* p, int s, ImageSize r) { ExponentialInPlace32f(p, s, r); });
}
std::vector<float> Log(const std::vector<float>& in) {
  return RunRow(in, [](float* p, int s, ImageSize r) { NaturalLogInPlace32f(p, s, r); });
}

// Largest ulp error against double precision over every 509th float of the given bit range.
template <class Fn, class Ref>
int64_t MaxUlp(uint32_t lo, uint32_t hi, Fn fn, Ref ref, float* worst) {
  std::vector<float> in;
  // The counter is 64-bit so that adding 509 near the top of the range cannot wrap around and loop
  // for ever.
  for (uint64_t u = lo; u <= hi; u += 509) in.push_back(FromBits(uint32_t(u)));
  const std::vector<float> out = fn(in);
  int64_t maxUlp = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    // The reference is computed in double and rounded to float, so one ulp allows for the
    // function's own rounding as well as the rounding of the reference.
    const float want = float(ref(double(in[i])));
    const int64_t d = UlpDistance(out[i], want);
    // Only a strictly larger error replaces the worst input, so on a tie the first input found is
    // reported.
    if (d > maxUlp) {
      maxUlp = d;
      *worst = in[i];
    }
  }
  return maxUlp;
}

TEST(ExponentialInPlace32f, WithinOneUlpOverTheWholeFiniteRange) {
  float worst = 0;
  // Negative arguments down to underflow, then positive up to overflow (both signs of
  // every exponent, subnormal results included).
  const int64_t neg = MaxUlp(0x80000000u, 0xc2d00000u, Exp, [](double x) { return std::exp(x); }, &worst);
  EXPECT_LE(neg, 1) << "worst input " << worst;
  // 0x42b17217 is about 88.7228f, the last input below the point where the special-value test
  // expects overflow to infinity.
  const int64_t pos = MaxUlp(0x00000000u, 0x42b17217u, Exp, [](double x) { return std::exp(x); }, &worst);
  EXPECT_LE(pos, 1) << "worst input " << worst;
}

TEST(NaturalLogInPlace32f, WithinOneUlpOverAllPositiveFloats) {
  float worst = 0;
  // The range runs from the smallest subnormal to FLT_MAX, so it covers every positive finite
  // float.
  const int64_t ulp = MaxUlp(0x00000001u, 0x7f7fffffu, Log, [](double x) { return std::log(x); }, &worst);
  EXPECT_LE(ulp, 1) << "worst input " << worst;
}

// Specials (zero, infinity, NaN) bit for bit; other values within 1 ulp.
bool Close(float got, float want) {
  // Zero, infinity and NaN are matched bit for bit, so an expected -inf or 0 cannot be met by a
  // value of the other sign.
  if (want == 0.0f || !std::isfinite(want)) return SameBits(got, want);
  return std::isfinite(got) && UlpDistance(got, want) <= 1;
}

TEST(ExpAndLog, SpecialValues) {
  struct Case {
    const char* name;
    float in;
    float exp;
    float log;
  } cases[] = {
      {"+0", 0.0f, 1.0f, -kInf},
      {"-0", -0.0f, 1.0f, -kInf},
      {"one", 1.0f, float(std::exp(1.0)), 0.0f},
      {"+inf", kInf, kInf, kInf},
      {"-inf", -kInf, 0.0f, kNaN},
      {"NaN", kNaN, kNaN, kNaN},
      {"negative", -1.0f, float(std::exp(-1.0)), kNaN},
      {"exp overflows just past ln(FLT_MAX)", 88.72284f, kInf, float(std::log(double(88.72284f)))},
      {"exp of the largest finite argument", 88.72283f, float(std::exp(double(88.72283f))), float(std::log(double(88.72283f)))},
      {"exp underflows to 0", -104.0f, 0.0f, kNaN},
      {"exp gives the smallest subnormal", -103.0f, std::numeric_limits<float>::denorm_min(), kNaN},
      {"huge", 3e38f, kInf, float(std::log(double(3e38f)))},
      {"smallest subnormal", std::numeric_limits<float>::denorm_min(), 1.0f, float(std::log(double(std::numeric_limits<float>::denorm_min())))},
  };
  std::vector<float> in;
  for (const Case& c : cases) in.push_back(c.in);
  // Twice, so every value goes through both the four-lane body and the tail.
  for (int shift : {0, 1}) {
    // Padding with 0.5f shifts every case one position along the row, so each value lands in a
    // different lane from the unshifted run.
    std::vector<float> shifted(size_t(shift), 0.5f);
    shifted.insert(shifted.end(), in.begin(), in.end());
    const std::vector<float> e = Exp(shifted), l = Log(shifted);
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].name);
      EXPECT_TRUE(Close(e[i + size_t(shift)], cases[i].exp)) << e[i + size_t(shift)];
      EXPECT_TRUE(Close(l[i + size_t(shift)], cases[i].log)) << l[i + size_t(shift)];
    }
  }
}

TEST(PlaneExtremes, SkipNaNAndReadOnlyTheRegion) {
  struct Case {
    const char* name;
    std::vector<float> values;
    float min;
    float max;
  } cases[] = {
      {"ordinary", {0.5f, -2.0f, 7.0f, 3.0f, 1.0f}, -2.0f, 7.0f},
      {"NaN first is skipped", {kNaN, 0.25f, 0.75f, kNaN, 0.5f, 0.6f}, 0.25f, 0.75f},
      {"only NaN", {kNaN, kNaN, kNaN, kNaN, kNaN}, kNaN, kNaN},
      {"infinities", {kInf, -kInf, 1.0f}, -kInf, kInf},
      {"zeros of both signs", {0.0f, -0.0f, 0.0f, -0.0f, 0.0f}, -0.0f, 0.0f},
      {"single sample", {-3.0f}, -3.0f, -3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = int(c.values.size());
    GuardedPlane p(w, 2);
    // Row 1 repeats row 0; the guard band's sentinel (-12345) must not be seen.
    p.Fill([&](int x, int) { return c.values[size_t(x)]; });
    // Both outputs start at 99, which no case expects, so a call that skipped the write would
    // fail.
    float mn = 99, mx = 99;
    ASSERT_EQ(PlaneMinimum32f(p.data(), p.step(), p.size(), &mn), kStsNoErr);
    ASSERT_EQ(PlaneMaximum32f(p.data(), p.step(), p.size(), &mx), kStsNoErr);
    // SameBits tells -0 from +0: with both zero signs present the minimum must be -0.0 and the
    // maximum +0.0. With only NaN present, both results must be NaN.
    EXPECT_TRUE(SameBits(mn, c.min)) << mn;
    EXPECT_TRUE(SameBits(mx, c.max)) << mx;
  }
}

TEST(PlaneExtremes, SameResultForEveryThreadCountAndWidth) {
  for (int w : {1, 5, 63, 64, 65, 3000}) {
    SCOPED_TRACE(w);
    const int h = 700;
    std::vector<float> plane(size_t(w) * h);
    // The product is taken in size_t and reduced modulo 100003, so samples lie in -50000..50002.
    // For example, i = 1 gives 56132 - 50000 = 6132. The planted -60000 and 70000 are therefore
    // the only extremes.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = float((i * 2654435761u) % 100003) - 50000.0f;
    plane[plane.size() - 1] = -60000.0f;  // the minimum in the last row's last sample
    // The maximum is the first sample of row h / 2, so a thread working on a middle band must find
    // it and merge it correctly.
    plane[size_t(w) * (h / 2)] = 70000.0f;
    float results[2][2];
    const int saved = omp_get_max_threads();
    for (int run = 0; run < 2; ++run) {
      // The first run uses one thread and the second uses at least four, so the rows are split
      // into several bands even on a small machine.
      omp_set_num_threads(run == 0 ? 1 : std::max(saved, 4));
      PlaneMinimum32f(plane.data(), w * 4, ImageSize{w, h}, &results[run][0]);
      PlaneMaximum32f(plane.data(), w * 4, ImageSize{w, h}, &results[run][1]);
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(results[0][0], -60000.0f);
    EXPECT_EQ(results[0][1], 70000.0f);
    EXPECT_EQ(results[1][0], results[0][0]);
    EXPECT_EQ(results[1][1], results[0][1]);
  }
}

TEST(Thresholds, NaNPassesAndBoundsAreStrict) {
  const std::vector<float> in = {0.1f, 0.2f, 0.5f, 0.8f, 0.9f, kNaN, -kInf, kInf};
  const std::vector<float> th = RunRow(in, [](float* p, int s, ImageSize r) {
    ThresholdBothInPlace32f(p, s, r, 0.2f, 0.0f, 0.8f, 1.0f);
  });
  // The bounds are strict: 0.1 falls below 0.2 and becomes 0, and 0.9 rises above 0.8 and becomes
  // 1, while 0.2 and 0.8 are kept. NaN compares false both ways and passes through; -inf and +inf
  // are clamped.
  const std::vector<float> want = {0.0f, 0.2f, 0.5f, 0.8f, 1.0f, kNaN, 0.0f, 1.0f};
  for (size_t i = 0; i < in.size(); ++i) EXPECT_TRUE(SameBits(th[i], want[i])) << i;
  // Equal bounds are allowed.
  EXPECT_EQ(ThresholdBothInPlace32f(std::vector<float>(4).data(), 16, {4, 1}, 0.5f, 0, 0.5f, 1),
            kStsNoErr);
}

}  // namespace

namespace {

// Every code path the CPU offers must give the same bits and the same warnings.
TEST(ExpAndLog, EveryCodePathGivesTheSameBits) {
  std::vector<float> in;
  // Stepping by 65521 across all 2^32 patterns gives 65552 inputs of every sign and class. The
  // 64-bit counter keeps the loop from wrapping at 0xffffffff.
  for (uint64_t u = 0; u <= 0xffffffffu; u += 65521) in.push_back(FromBits(uint32_t(u)));
  const float specials[] = {0.0f, -0.0f, kInf, -kInf, kNaN, 1.0f, -1.0f, 1e-40f};
  // The eight specials go in three times, at positions 0, 37 and 74, so they fall at different
  // offsets within vector lanes.
  for (int i = 0; i < 3; ++i) in.insert(in.begin() + 37 * i, std::begin(specials), std::end(specials));
  const KitCodePath saved = KitGetCodePath();
  std::vector<std::vector<float>> results;
  std::vector<IppStatus> logStatus;
  for (KitCodePath path : {kPathSse2, kPathAvx2, kPathAvx512}) {
    if (KitSetCodePath(path) != path) continue;
    for (int w : {1, 7, 8, 9, 17, 65, 1000}) {
      // Only w * h inputs are used, so for w = 1000 each path sees the first 65000 values.
      const int h = int(in.size()) / w;
      std::vector<float> e(in.begin(), in.begin() + size_t(w) * h), l(e.size());
      ExponentialInPlace32f(e.data(), w * 4, ImageSize{w, h});
      // Log reads from the untouched input instead of the exponential output. Its status is kept
      // so that the warning can be compared across paths.
      logStatus.push_back(NaturalLogPlane32f(in.data(), w * 4, l.data(), w * 4, ImageSize{w, h}));
      // The log outputs are appended after the exponential outputs, so one bit comparison covers
      // both.
      e.insert(e.end(), l.begin(), l.end());
      results.push_back(std::move(e));
    }
  }
  KitSetCodePath(saved);
  // Each path that runs adds one result per width, seven in all, so results[r % 7] is the same
  // width on the first path that ran.
  const size_t perPath = 7;
  for (size_t r = perPath; r < results.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(results[r].size(), results[r % perPath].size());
    for (size_t i = 0; i < results[r].size(); ++i)
      ASSERT_TRUE(SameBits(results[r][i], results[r % perPath][i])) << i;
    EXPECT_EQ(logStatus[r], logStatus[r % perPath]);
  }
  // The inputs include negative numbers, so the first log call reports kStsLnNegArg as a warning
  // while still writing every output.
  EXPECT_EQ(logStatus[0], kStsLnNegArg);
}

}  // namespace

namespace {

TEST(ExpAndLog, EveryWidthStaysInsideItsRegion) {
  for (int w : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65}) {
    SCOPED_TRACE(w);
    GuardedPlane e(w, 3), src(w, 3), l(w, 3);
    // Inputs run from -7.4 at x = 0 up to 0.37 * 45 + 2 = 18.65 at x = 65, y = 2, so none
    // overflow. Log inputs start at 0.5 and are always positive, so it returns kStsNoErr.
    e.Fill([](int x, int y) { return 0.37f * float(x - 20) + float(y); });
    src.Fill([](int x, int y) { return 0.5f + 0.25f * float(x + y); });
    ASSERT_EQ(ExponentialInPlace32f(e.data(), e.step(), e.size()), kStsNoErr);
    ASSERT_EQ(NaturalLogPlane32f(src.data(), src.step(), l.data(), l.step(), l.size()), kStsNoErr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) {
        EXPECT_LE(UlpDistance(e.at(x, y), float(std::exp(double(0.37f * float(x - 20) + float(y))))), 1);
        EXPECT_LE(UlpDistance(l.at(x, y), float(std::log(double(src.at(x, y))))), 1);
      }
    EXPECT_TRUE(e.GuardIntact());
    EXPECT_TRUE(l.GuardIntact());
    EXPECT_TRUE(src.GuardIntact());
  }
}

}  // namespace
