/*
 * Checks the stored Gaussian and linear curve bases against fixed values: sample rows must match
 * bit for bit, every linear row must be non-negative and sum to 1, and the Gaussian row sums must
 * stay within a pinned range.
 */
#include <gtest/gtest.h>

#include "engine/curve_basis.h"

namespace {

TEST(CurveBasis, StoredExamplesMatchExactly) {
  const float* g0 = GaussianCurveBasis.entries[0];
  EXPECT_EQ(g0[0], 1.0f);
  EXPECT_EQ(g0[1], 0.062777f);
  EXPECT_EQ(g0[2], 0.000016f);
  for (int k = 3; k < kCurveBasisColumns; ++k) EXPECT_EQ(g0[k], 0.0f) << k;

  const float* l512 = LinearCurveBasis.entries[512];
  for (int k = 0; k < kCurveBasisColumns; ++k) {
    // Row 512 weights only columns 5 and 6, whose weights add to exactly 1.0 (0.995112 +
    // 0.004888).
    const float expected = k == 5 ? 0.995112f : k == 6 ? 0.004888f : 0.0f;
    EXPECT_EQ(l512[k], expected) << k;
  }
  // The ends of the linear basis sit exactly on the first and last nodes.
  for (int k = 0; k < kCurveBasisColumns; ++k) {
    EXPECT_EQ(LinearCurveBasis.entries[0][k], k == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(LinearCurveBasis.entries[1023][k], k == 10 ? 1.0f : 0.0f);
  }
}

TEST(CurveBasis, RowSumsStayInTheirRanges) {
  // These start values are replaced by the first row's sum.
  double gaussMin = 10, gaussMax = 0;
  for (int j = 0; j < kCurveBasisRows; ++j) {
    double lin = 0, gauss = 0;
    for (int k = 0; k < kCurveBasisColumns; ++k) {
      lin += LinearCurveBasis.entries[j][k];
      gauss += GaussianCurveBasis.entries[j][k];
      ASSERT_GE(LinearCurveBasis.entries[j][k], 0.0f);
    }
    ASSERT_NEAR(lin, 1.0, 2e-6) << j;
    gaussMin = std::min(gaussMin, gauss);
    gaussMax = std::max(gaussMax, gauss);
  }
  // Gaussian rows are not normalised: every row sum lies between about 1.0030 and 1.1256.
  EXPECT_NEAR(gaussMin, 1.0030, 1e-4);
  EXPECT_NEAR(gaussMax, 1.1256, 1e-4);
}

}  // namespace
