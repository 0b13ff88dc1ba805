// Small operations that belong to no plane family.
#pragma once

#include "kit/kit_types.h"

// dst[i] = sum over j = 0..columns-1 of M(i, j) * v[j] for i = 0..rows-1, summed in single
// precision from j = 0 upward. M(i, j) lies i * rowStride + j * elementStride bytes from
// matrix, v[j] j * vectorStride bytes from vector, dst[i] i * dstStride bytes from dst.
// kStsNullPtrErr; kStsSizeErr when rows, columns or vectorLength is not positive or
// vectorLength differs from columns; kStsStepErr when a stride is not positive.
KIT_API IppStatus MatrixTimesVector32f(const float* matrix, int rowStride, int elementStride,
                                       int columns, int rows, const float* vector,
                                       int vectorStride, int vectorLength, float* dst,
                                       int dstStride) KIT_NOEXCEPT;
