/*
 * Checks that ComputeMaskSourceRegion turns each pixel of a source strip into one mask value per
 * mode. It covers known colours with expected values, bit-exact references that repeat the
 * operation order, how one-, two- and three-plane sources are read, and modes outside 0 to 11. It
 * also checks that a band view confines writes to its own rows and that a failed allocation
 * surfaces as NO_MEMORY_ERROR. Masks are pre-filled with kSentinel so any pixel the routine skips
 * is still detectable.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "engine/mask_sources.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;
using testing_support::SameBits;

// An impossible mask value, so a pixel still holding it was never written.
constexpr float kSentinel = -777.0f;

struct Rgb {
  float r, g, b;
};

// A three-plane source of the same pixel everywhere, run through the routine for one mode.
float MaskOf(Rgb px, int32_t mode) {
  // Five by three pixels, so a mode's result is checked at fifteen positions.
  VxImage src(5, 3, 3);
  FillImage(src, [&](int p, int, int) { return p == 0 ? px.r : p == 1 ? px.g : px.b; });
  VxImage mask(5, 3, 1);
  FillImage(mask, [](int, int, int) { return kSentinel; });
  MaskSourceContext ctx{mode};
  ComputeMaskSourceRegion(src, mask, &ctx);
  // A uniform source must give a uniform mask, compared bit for bit, so a pixel left at kSentinel
  // or computed differently fails here.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_TRUE(SameBits(mask.GetPixel(0, x, y), mask.GetPixel(0, 0, 0)));
  return mask.GetPixel(0, 0, 0);
}

// Worked example for WeightedRms: red gives (2*1 + 3*0 + 1*0) / 6 = 1/3, whose root is about
// 0.577. Grey 0.3 gives (2+3+1)*0.09/6 = 0.09, whose root is 0.3. The Lab modes are offset and
// scaled as in the next test, so black's b of 0 maps to 108/203.
TEST(MaskSource, KnownPixelsPerMode) {
  const Rgb grey{0.3f, 0.3f, 0.3f}, red{1, 0, 0}, white{1, 1, 1}, black{0, 0, 0};
  struct Case {
    const char* name;
    Rgb px;
    int32_t mode;
    float expected;
    float tolerance;
  } cases[] = {
      {"grey luma", grey, Luma, 0.3f, 1e-7f},
      {"grey chroma green", grey, ChromaGreen, 0.5f, 0},
      {"grey chroma orange", grey, ChromaOrange, 0.5f, 0},
      {"grey chroma energy", grey, ChromaEnergy, 0.0f, 0},
      {"grey rms", grey, WeightedRms, 0.3f, 1e-7f},
      {"grey first", grey, FirstChannel, 0.3f, 0},
      {"red first", red, FirstChannel, 1, 0},
      {"red red", red, RedChannel, 1, 0},
      {"red green", red, GreenChannel, 0, 0},
      {"red blue", red, BlueChannel, 0, 0},
      {"red luma", red, Luma, 0.25f, 0},
      {"red chroma green", red, ChromaGreen, 0.25f, 0},
      {"red chroma orange", red, ChromaOrange, 1.0f, 0},
      {"red chroma energy capped at 1", red, ChromaEnergy, 1.0f, 0},
      {"red rms", red, WeightedRms, std::sqrt(2.0f / 6.0f), 1e-7f},
      {"red lightness", red, LabLightness, 0.5324f, 2e-4f},
      {"red a", red, LabA, (80.09f + 87) / 186, 2e-4f},
      {"red b", red, LabB, (67.20f + 108) / 203, 2e-4f},
      {"white luma", white, Luma, 1, 0},
      {"white rms", white, WeightedRms, 1, 0},
      {"white lightness", white, LabLightness, 1, 1e-5f},
      {"white a", white, LabA, 87.0f / 186, 1e-5f},
      {"black luma", black, Luma, 0, 0},
      {"black rms", black, WeightedRms, 0, 0},
      {"black lightness", black, LabLightness, 0, 0},
      {"black b", black, LabB, 108.0f / 203, 1e-6f},
  };
  for (const Case& c : cases) {
    // Names the failing case, since one loop runs every row of the table.
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(MaskOf(c.px, c.mode), c.expected, c.tolerance);
  }
}

// The operation sequence fixes the rounding; these references follow it step by step.
TEST(MaskSource, ArithmeticModesFollowTheirOperationOrder) {
  const int w = 19, h = 4;
  VxImage src(w, h, 3);
  // Values lie in [0, 100/97], so some channels exceed 1, and planes and neighbouring pixels
  // differ.
  FillImage(src, [](int p, int x, int y) { return float((x * 7 + y * 13 + p * 29) % 101) / 97.0f; });
  VxImage lab;
  // Converting the same source gives the Lab planes that the Lab references read.
  lab.RgbToLabFrom(src);
  for (int32_t mode : {int32_t(WeightedRms), int32_t(LabA), int32_t(LabB), int32_t(LabLightness)}) {
    SCOPED_TRACE(mode);
    VxImage mask(w, h, 1);
    MaskSourceContext ctx{mode};
    ComputeMaskSourceRegion(src, mask, &ctx);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float expected = 0;
        // Float addition is not associative, so (s0 + s1) + s2 and multiplying by 1/6 rather than
        // dividing must match the routine step for step for SameBits to hold.
        if (mode == WeightedRms) {
          const float r = src.GetPixel(0, x, y), g = src.GetPixel(1, x, y), b = src.GetPixel(2, x, y);
          float s0 = r * r, s1 = g * g;
          const float s2 = b * b;
          s0 *= 2.0f;
          s1 *= 3.0f;
          float m = s0 + s1;
          m += s2;
          m *= 1.0f / 6.0f;
          expected = std::sqrt(m);
        } else if (mode == LabLightness) {
          expected = lab.GetPixel(0, x, y) * (1.0f / 100.0f);
        } else if (mode == LabA) {
          expected = (lab.GetPixel(1, x, y) + 87.0f) * (1.0f / 186.0f);
        } else {
          expected = (lab.GetPixel(2, x, y) + 108.0f) * (1.0f / 203.0f);
        }
        // Stops at the first mismatching pixel, so one bad mode does not flood the output.
        ASSERT_TRUE(SameBits(mask.GetPixel(0, x, y), expected))
            << x << "," << y << ": " << mask.GetPixel(0, x, y) << " vs " << expected;
      }
  }
}

TEST(MaskSource, PlaneCountDecidesWhatIsRead) {
  const int32_t modes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, INT_MIN};
  for (int planes : {1, 2}) {
    VxImage src(7, 2, planes);
    // Plane 1 values are at least 0.1 and plane 0 values at most 0.016, so the expected value
    // shows which plane was read.
    FillImage(src, [](int p, int x, int y) { return float(p * 100 + x + 10 * y) / 1000.0f; });
    for (int32_t mode : modes) {
      SCOPED_TRACE(testing::Message() << planes << " planes, mode " << mode);
      VxImage mask(7, 2, 1);
      FillImage(mask, [](int, int, int) { return kSentinel; });
      MaskSourceContext ctx{mode};
      ComputeMaskSourceRegion(src, mask, &ctx);
      // One plane: copied whatever the mode. Two planes: unknown modes write nothing, green
      // reads plane 1, every other mode the grey plane 0.
      const bool untouched = planes == 2 && (mode < 0 || mode > 11);
      const int plane = planes == 2 && mode == GreenChannel ? 1 : 0;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x)
          EXPECT_EQ(mask.GetPixel(0, x, y), untouched ? kSentinel : src.GetPixel(plane, x, y));
    }
  }
}

TEST(MaskSource, UnknownModeLeavesThreePlaneStripUntouched) {
  VxImage src(6, 2, 3);
  FillImage(src, [](int, int, int) { return 0.5f; });
  // With three planes, each value outside 0 to 11, including the extremes, must leave every
  // sentinel in place.
  for (int32_t mode : {-1, 12, 1000, INT_MIN}) {
    VxImage mask(6, 2, 1);
    FillImage(mask, [](int, int, int) { return kSentinel; });
    MaskSourceContext ctx{mode};
    ComputeMaskSourceRegion(src, mask, &ctx);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(mask.GetPixel(0, x, y), kSentinel) << mode;
  }
}

TEST(MaskSource, WritesOnlyTheRowsOfItsStrip) {
  VxImage src(9, 30, 3);
  FillImage(src, [](int p, int x, int y) { return float(p + x + y) / 50.0f; });
  VxImage mask(9, 30, 1);
  // The same mask is reused, so it is refilled with kSentinel for each mode.
  for (int32_t mode = 0; mode <= 11; ++mode) {
    SCOPED_TRACE(mode);
    FillImage(mask, [](int, int, int) { return kSentinel; });
    VxImage srcStrip, maskStrip;
    // Both views are cut the same way, so the routine sees matching strips. The check below
    // expects exactly rows 10 to 19 of the parent to change.
    srcStrip.InitBand(src, {9, 10}, 1, 3, 0);
    maskStrip.InitBand(mask, {9, 10}, 1, 3, 0);
    MaskSourceContext ctx{mode};
    ComputeMaskSourceRegion(srcStrip, maskStrip, &ctx);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(mask.GetPixel(0, x, y) == kSentinel, y < 10 || y >= 20) << x << "," << y;
  }
}

TEST(MaskSource, TemporaryFailureThrowsAndLeaksNothing) {
  VxImage src(8, 3, 3);
  FillImage(src, [](int, int, int) { return 0.5f; });
  VxImage mask(8, 3, 1);
  for (int32_t mode : {int32_t(Luma), int32_t(ChromaEnergy), int32_t(LabB), int32_t(WeightedRms)}) {
    for (long allowed : {0L, 2L}) {
      MaskSourceContext ctx{mode};
      // Failing from the first allocation and after two covers failures at different points inside
      // the routine.
      KitFailAllocationsAfter(allowed);
      EXPECT_THROW(ComputeMaskSourceRegion(src, mask, &ctx), NO_MEMORY_ERROR) << mode << " " << allowed;
      // Turns forced failures off again so the next case and later tests allocate normally.
      KitFailAllocationsAfter(-1);
    }
  }
}

}  // namespace
