// Matrix times vector with byte strides, for small matrices such as the tone-curve bases.
#include "kit/internal/checks.h"
#include "kit/kit_misc.h"

IppStatus MatrixTimesVector32f(const float* matrix, int rowStride, int elementStride, int columns,
                               int rows, const float* vector, int vectorStride, int vectorLength,
                               float* dst, int dstStride) noexcept {
  if (kit::AnyNull({matrix, vector, dst})) return kit::KitError(kStsNullPtrErr);
  if (rows <= 0 || columns <= 0 || vectorLength != columns) return kit::KitError(kStsSizeErr);
  if (kit::AnyNonPositive({rowStride, elementStride, vectorStride, dstStride}))
    return kit::KitError(kStsStepErr);
  for (int i = 0; i < rows; ++i) {
    const float* row = kit::Row(matrix, rowStride, i);
    float sum = 0.0f;
    // Left to right: the order fixes the rounding of the sum.
    for (int j = 0; j < columns; ++j)
      sum += *kit::Row(row, elementStride, j) * *kit::Row(vector, vectorStride, j);
    *kit::Row(dst, dstStride, i) = sum;
  }
  return kStsNoErr;
}
