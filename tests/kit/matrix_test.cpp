/*
 * Tests MatrixTimesVector32f, which multiplies a matrix by a vector with every operand addressed
 * through byte strides. Both strides of the matrix are given separately, so it can be read from a
 * wider buffer in either order. The products are summed in written order, and results go only to
 * every dst-stride position. Invalid arguments must return an error status before anything is
 * written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/kit.h"

namespace {

TEST(MatrixTimesVector32f, StridedProductSumsLeftToRight) {
  // 3 x 2 matrix stored column-major inside a wider buffer: row stride 4, element stride 16.
  std::vector<float> m(16, -99.0f);
  const float rows[3][2] = {{1, 2}, {3, 4}, {1e8f, -1e8f}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) m[size_t(i) + 4 * j] = rows[i][j];
  const float v[4] = {10, -5, 0.5f, -7};  // vector stride 8 bytes: 10, 0.5
  float dst[6] = {-1, -1, -1, -1, -1, -1};
  // With vector stride 8 the vector is v[0] = 10, v[2] = 0.5. Row 0 gives 1 * 10 + 2 * 0.5 = 11
  // and row 1 gives 3 * 10 + 4 * 0.5 = 32. The dst stride of 8 bytes writes dst[0], dst[2] and
  // dst[4] only.
  ASSERT_EQ(MatrixTimesVector32f(m.data(), 4, 16, 2, 3, v, 8, 2, dst, 8), kStsNoErr);
  EXPECT_EQ(dst[0], 11.0f);
  EXPECT_EQ(dst[2], 32.0f);
  EXPECT_EQ(dst[4], 1e8f * 10 - 1e8f * 0.5f);
  EXPECT_EQ(dst[1], -1.0f);
  EXPECT_EQ(dst[3], -1.0f);

  // Rounding follows the written order: (1e8 + 1) - 1e8 is 0 in single precision.
  const float m2[3] = {1e8f, 1.0f, -1e8f};
  const float ones[3] = {1, 1, 1};
  float r = -1;
  // A single row of three elements. Float spacing near 1e8 is 8, so adding 1 to 1e8 leaves 1e8,
  // and subtracting 1e8 then gives 0. Any other summing order would give 1.
  ASSERT_EQ(MatrixTimesVector32f(m2, 12, 4, 3, 1, ones, 4, 3, &r, 4), kStsNoErr);
  EXPECT_EQ(r, 0.0f);
}

TEST(MatrixTimesVector32f, ErrorsWriteNothing) {
  const float m[4] = {1, 2, 3, 4};
  const float v[2] = {1, 1};
  float dst[2] = {-1, -1};
  struct Case {
    const char* name;
    const float* m;
    int rowStride, columns, rows, vectorLength, dstStride;
    IppStatus expected;
  } cases[] = {
      {"null", nullptr, 8, 2, 2, 2, 4, kStsNullPtrErr},
      {"no rows", m, 8, 2, 0, 2, 4, kStsSizeErr},
      {"length differs", m, 8, 2, 2, 3, 4, kStsSizeErr},
      {"stride", m, 0, 2, 2, 2, 4, kStsStepErr},
      {"dst stride", m, 8, 2, 2, 2, -4, kStsStepErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The element stride (4) and the vector stride (4) stay fixed, so each case changes only the
    // argument it names.
    EXPECT_EQ(MatrixTimesVector32f(c.m, c.rowStride, 4, c.columns, c.rows, v, 4, c.vectorLength,
                                   dst, c.dstStride),
              c.expected);
    // dst starts at -1 and is checked after every case, so any write made before an error is
    // reported would fail here.
    EXPECT_EQ(dst[0], -1.0f);
    EXPECT_EQ(dst[1], -1.0f);
  }
}

}  // namespace
