// The basis tables are computed once at start-up from their formulas, in double precision,
// and rounded the way the stored tables are.
#include "engine/curve_basis.h"

#include <cmath>

namespace {

template <class Formula>
CurveBasis MakeBasis(Formula formula) {
  CurveBasis b{};
  for (int j = 0; j < kCurveBasisRows; ++j) {
    const double x = double(j) / double(kCurveBasisRows - 1);
    for (int k = 0; k < kCurveBasisColumns; ++k)
      b.entries[j][k] = float(std::round(formula(10.0 * x - k) * 1e6) / 1e6);
  }
  return b;
}

}  // namespace

const CurveBasis LinearCurveBasis = MakeBasis([](double d) { return std::fmax(0.0, 1.0 - std::fabs(d)); });

const CurveBasis GaussianCurveBasis = MakeBasis([](double d) { return std::exp(-(d * d) / 0.36125); });
