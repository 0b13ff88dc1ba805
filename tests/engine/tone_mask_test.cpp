#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/curve_basis.h"
#include "engine/mask_sources.h"
#include "engine/tone_mask.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;
using testing_support::SameBits;

struct Settings {
  float curve[11] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
  float contrast = 0;
  float feather = 0;
  int32_t maskSource = FirstChannel;
  bool autoLevels = false;
  int32_t kernelType = 1;
};

std::vector<float> MaskPixels(const VxImage& mask) {
  std::vector<float> out;
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) out.push_back(mask.GetPixel(0, x, y));
  return out;
}

std::vector<float> RunToneMask(VxImage& src, const Settings& s) {
  VxImage mask(src.width, src.height, 1);
  FillImage(mask, [](int, int, int) { return 0.0f; });
  ToneMaskJob job{&src, &mask, s.curve, s.contrast, s.feather, s.maskSource, s.autoLevels, s.kernelType};
  ComputeToneMask(job);
  return MaskPixels(mask);
}

VxImage Ramp(int w, int h, int planes) {
  VxImage img(w, h, planes);
  FillImage(img, [&](int p, int x, int y) { return float((x * 5 + y * 3 + p * 11) % (w + h)) / float(w + h - 1); });
  return img;
}

// Curve entry i from the control values, before clamping and contrast, in the kit's order.
float CurveEntry(const CurveBasis& basis, const float* control, int i) {
  float sum = 0;
  for (int k = 0; k < kCurveBasisColumns; ++k) sum += basis.entries[i][k] * control[k];
  return sum;
}

TEST(ToneMask, ZeroControlValuesGiveZeroMask) {
  VxImage src = Ramp(23, 17, 3);
  for (int32_t kernel : {0, 1}) {
    for (int32_t source : {int32_t(Luma), int32_t(LabA), int32_t(WeightedRms)}) {
      Settings s;
      for (float& c : s.curve) c = 0;
      s.kernelType = kernel;
      s.maskSource = source;
      s.contrast = 30;
      for (float v : RunToneMask(src, s)) ASSERT_EQ(v, 0.0f) << kernel << " " << source;
    }
  }
}

TEST(ToneMask, LinearIdentityQuantisesTheSource) {
  const float values[] = {0, 0.1f, 0.25f, 0.5f, 0.75f, 1, 0.3333f, 0.999f};
  VxImage src(8, 1, 1);
  FillImage(src, [&](int, int x, int) { return values[x]; });
  const std::vector<float> mask = RunToneMask(src, Settings{});
  for (int x = 0; x < 8; ++x) {
    const int index = int(values[x] * 1023.999f);
    EXPECT_NEAR(mask[size_t(x)], float(index) / 1023.0f, 1e-6f) << values[x];
  }
  EXPECT_NEAR(mask[3], 511.0f / 1023.0f, 1e-6f);
}

TEST(ToneMask, ContrastUpToFiveLeavesTheCurveAlone) {
  VxImage src = Ramp(40, 12, 1);
  Settings s;
  s.curve[2] = 0.05f;  // not a straight line, so the contrast has something to change
  const std::vector<float> plain = RunToneMask(src, s);
  for (float c : {5.0f, -5.0f, 0.3f}) {
    s.contrast = c;
    const std::vector<float> same = RunToneMask(src, s);
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_TRUE(SameBits(same[i], plain[i])) << c;
  }
  s.contrast = 5.1f;
  EXPECT_NE(RunToneMask(src, s), plain);
}

TEST(ToneMask, AutoLevelsStretchesToTheMaskRange) {
  Settings s;
  s.autoLevels = true;
  s.curve[0] = 0.3f;
  VxImage flat(9, 4, 1);
  FillImage(flat, [](int, int, int) { return 0.7f; });
  for (float v : RunToneMask(flat, s)) ASSERT_EQ(v, 0.3f);

  VxImage src(9, 4, 1);
  FillImage(src, [](int, int x, int y) { return 0.2f + 0.05f * float((x + y) % 9); });
  const std::vector<float> mask = RunToneMask(src, s);
  EXPECT_EQ(mask[0], 0.3f);  // the smallest source value reads entry 0
  EXPECT_EQ(mask[8], 1.0f);  // the largest reads entry 1023
}

TEST(ToneMask, FeatherBlursOnlyWhenPositive) {
  VxImage src(30, 20, 1);
  FillImage(src, [](int, int x, int) { return x < 15 ? 0.1f : 0.9f; });
  Settings s;
  const std::vector<float> sharp = RunToneMask(src, s);
  for (float f : {0.0f, -1.0f, -std::numeric_limits<float>::infinity(), std::nanf("")}) {
    s.feather = f;
    EXPECT_EQ(RunToneMask(src, s), sharp) << f;
  }
  // 3 taps at sigma 0.01: the outer weights vanish, so the mask keeps its values.
  s.feather = 0.01f;
  const std::vector<float> tiny = RunToneMask(src, s);
  for (size_t i = 0; i < sharp.size(); ++i) ASSERT_NEAR(tiny[i], sharp[i], 1e-6f);
  s.feather = 2.0f;
  const std::vector<float> soft = RunToneMask(src, s);
  EXPECT_GT(soft[14], sharp[14] + 0.1f);  // the dark side of the edge brightens
  EXPECT_LT(soft[15], sharp[15] - 0.1f);
  EXPECT_NEAR(soft[0], sharp[0], 1e-6f);  // far from the edge nothing moves
}

TEST(ToneMask, OnlyKernelTypeOneSelectsTheLinearBasis) {
  VxImage src(4, 3, 1);
  FillImage(src, [](int, int, int) { return 0.5f; });
  Settings s;
  for (float& c : s.curve) c = 0.5f;
  float expected = 0;
  for (int k = 0; k < kCurveBasisColumns; ++k) expected += GaussianCurveBasis.entries[511][k] * 0.5f;
  for (int32_t kernel : {0, 2, -1, 1000}) {
    s.kernelType = kernel;
    for (float v : RunToneMask(src, s)) ASSERT_EQ(v, expected) << kernel;
  }
  s.kernelType = 1;
  for (float v : RunToneMask(src, s)) ASSERT_NEAR(v, 0.5f, 1e-6f);
}

// Values a 32-bit host image may hold: every one reads an entry of the curve, those above the
// range its last and those below it (and NaN) its first.
TEST(ToneMask, OutOfRangeSourceValuesTakeTheCurvesEnds) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const float values[] = {1.5f, -0.2f, nan, inf, -inf, 1e30f, -1e30f, 1.001f, -0.001f};
  Settings s;
  s.curve[0] = 0.2f;
  s.curve[10] = 0.9f;
  const float lo = s.curve[0], hi = s.curve[10];  // the curve's first and last entries
  // The root of a mean square is never negative: -0.2 and -0.001 read entries 204 and 1.
  const float rms02 = CurveEntry(LinearCurveBasis, s.curve, 204);
  const float rms0001 = CurveEntry(LinearCurveBasis, s.curve, 1);
  struct Case {
    const char* name;
    int planes;
    int32_t mode;
    float expected[9];
  } cases[] = {
      {"one plane", 1, Luma, {hi, lo, lo, hi, lo, hi, lo, hi, lo}},
      {"blue", 3, BlueChannel, {hi, lo, lo, hi, lo, hi, lo, hi, lo}},
      {"luma", 3, Luma, {hi, lo, lo, hi, lo, hi, lo, hi, lo}},
      {"lightness", 3, LabLightness, {hi, lo, lo, hi, lo, hi, lo, hi, lo}},
      {"weighted rms", 3, WeightedRms, {hi, rms02, lo, hi, hi, hi, hi, hi, rms0001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage src(9, 2, c.planes);
    FillImage(src, [&](int, int x, int) { return values[x]; });
    s.maskSource = c.mode;
    const std::vector<float> mask = RunToneMask(src, s);
    for (int x = 0; x < 9; ++x)
      for (int y = 0; y < 2; ++y) EXPECT_EQ(mask[size_t(y * 9 + x)], c.expected[x]) << values[x];
  }
}

// The same values through every mode, with and without the stretch and the feather: the
// result is always made of curve values (the sanitizer build catches a read outside it).
TEST(ToneMask, OutOfRangeSourceValuesStayInsideTheCurveInEveryMode) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const float values[] = {1.5f, -0.2f, nan, inf, -inf, 1e30f, -1e30f, 0.5f};
  VxImage src(8, 24, 3);
  FillImage(src, [&](int p, int x, int y) { return values[(x + y + 3 * p) % 8]; });
  Settings s;
  s.curve[0] = 0.2f;
  s.curve[10] = 0.9f;
  for (int32_t mode = 0; mode <= 11; ++mode)
    for (bool autoLevels : {false, true})
      for (float feather : {0.0f, 1.5f}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " stretch " << autoLevels << " feather " << feather);
        s.maskSource = mode;
        s.autoLevels = autoLevels;
        s.feather = feather;
        for (float v : RunToneMask(src, s)) {
          ASSERT_GE(v, 0.2f - 1e-6f);
          ASSERT_LE(v, 0.9f + 1e-6f);
        }
      }
}

// Tiles and strips of 199, 200 and 201 rows each write exactly their own rows, and the
// result does not depend on the thread count.
TEST(ToneMask, EveryRowOnceWhateverTheTilingAndThreads) {
  Settings s;
  s.maskSource = Luma;
  s.curve[7] = 0.9f;
  std::vector<float> curve(1024);
  for (int i = 0; i < 1024; ++i) curve[size_t(i)] = std::clamp(CurveEntry(LinearCurveBasis, s.curve, i), 0.0f, 1.0f);
  const int all = omp_get_max_threads();
  for (int h : {199, 200, 201, 9, 10, 11}) {
    SCOPED_TRACE(h);
    VxImage src = Ramp(37, h, 3);
    VxImage luma(37, h, 1);
    MaskSourceContext ctx{Luma};
    ComputeMaskSourceRegion(src, luma, &ctx);  // the whole image as one strip
    omp_set_num_threads(1);
    const std::vector<float> one = RunToneMask(src, s);
    omp_set_num_threads(all > 1 ? all : 4);
    const std::vector<float> many = RunToneMask(src, s);
    omp_set_num_threads(all);
    ASSERT_EQ(one, many);
    const std::vector<float> lumaPixels = MaskPixels(luma);
    for (size_t i = 0; i < one.size(); ++i)
      ASSERT_EQ(one[i], curve[size_t(int(lumaPixels[i] * 1023.999f))]) << i;
  }
}

// Plane 0 is the mask: a mask image of more planes gets in plane 0 exactly what a one-plane
// mask gets, and its other planes keep their pixels through the stretch, look-up and blur.
TEST(ToneMask, OnlyPlaneZeroOfAWiderMaskIsComputed) {
  VxImage src = Ramp(29, 203, 3);
  Settings s;
  s.maskSource = ChromaGreen;
  s.autoLevels = true;
  s.feather = 2.5f;
  const std::vector<float> expected = RunToneMask(src, s);
  VxImage mask(29, 203, 3);
  FillImage(mask, [](int p, int x, int y) { return p == 0 ? 0.0f : float(p * 1000 + x + y); });
  ToneMaskJob job{&src, &mask, s.curve, s.contrast, s.feather, s.maskSource, s.autoLevels, s.kernelType};
  ComputeToneMask(job);
  ASSERT_EQ(MaskPixels(mask), expected);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < 203; ++y)
      for (int x = 0; x < 29; ++x) ASSERT_EQ(mask.GetPixel(p, x, y), float(p * 1000 + x + y));
}

TEST(ToneMask, AllocationFailureReachesTheCallerWithNothingLeft) {
  VxImage src = Ramp(50, 201, 3);
  VxImage mask(50, 201, 1);
  Settings s;
  s.maskSource = Luma;
  for (long allowed : {0L, 1L}) {
    ToneMaskJob job{&src, &mask, s.curve, 0, 0, Luma, false, 1};
    KitFailAllocationsAfter(allowed);
    EXPECT_THROW(ComputeToneMask(job), NO_MEMORY_ERROR) << allowed;
    KitFailAllocationsAfter(-1);
  }
}

}  // namespace
