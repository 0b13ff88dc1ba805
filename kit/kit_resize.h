// Bilinear resize of float planes, in the shape "state size / init / buffer size / run".
// Destination pixel (i, j) samples the source at ((srcW / dstW)(i + 0.5) - 0.5,
// (srcH / dstH)(j + 0.5) - 0.5); source pixels beyond an edge replicate the edge. Each
// sample is a + f (b - a) along x between the two nearest columns, then the same along y.
#pragma once

#include "kit/kit_types.h"

enum { kInterpLinear = 2 };

// Size in bytes of the state for resizing srcSize to dstSize; *initBufSize is set to 0 (no
// set-up buffer is needed). kStsNullPtrErr, kStsSizeErr (a size 0 or less, or a state that
// would not fit an int), kStsInterpolationErr (not kInterpLinear), kStsBadArgErr
// (antialiasing not 0).
KIT_API IppStatus GetResizeSpecSize32f(ImageSize srcSize, ImageSize dstSize, int interpolation,
                                       int antialiasing, int* stateSize,
                                       int* initBufSize) KIT_NOEXCEPT;

// Fills the state: source columns, rows and weights of every destination column and row.
// kStsNullPtrErr, kStsSizeErr.
KIT_API IppStatus InitLinearResize32f(ImageSize srcSize, ImageSize dstSize,
                                      void* state) KIT_NOEXCEPT;

// Size in bytes of the work buffer of a run writing dstSize pixels. channels must be 1.
// kStsNullPtrErr, kStsContextErr (a state not filled by InitLinearResize32f), kStsSizeErr,
// kStsChannelErr.
KIT_API IppStatus GetResizeBufferSize32f(const void* state, ImageSize dstSize, int channels,
                                         int* bufferSize) KIT_NOEXCEPT;

// Writes the dstSize pixels of the destination whose top-left pixel is dstOffset in the
// resized image; dst points at that pixel. borderKind must be kBorderReplicate; borderValue
// is unused and may be null. src and dst must not overlap. kStsNullPtrErr, kStsSizeErr
// (also when offset plus size leaves the resized image), kStsStepErr, kStsContextErr,
// kStsBorderErr.
KIT_API IppStatus ResizeLinearPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                                       ImagePoint dstOffset, ImageSize dstSize, int borderKind,
                                       const float* borderValue, const void* state,
                                       void* buffer) KIT_NOEXCEPT;
