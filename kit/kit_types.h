// Types shared by every kit operation: the status code, the region record and the
// small option records. Planes are raw pointers with row steps in bytes.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define KIT_API extern "C"
#define KIT_NOEXCEPT noexcept
#else
#define KIT_API
#define KIT_NOEXCEPT
#endif

// 0 success; negative: error, nothing written; positive: warning, result written.
typedef int32_t IppStatus;

enum {
  kStsNoErr = 0,
  // Errors.
  kStsBadArgErr = -5,
  kStsSizeErr = -6,
  kStsNullPtrErr = -8,
  kStsMemAllocErr = -9,
  kStsDivByZeroErr = -10,
  kStsStepErr = -14,
  kStsThresholdErr = -33,
  kStsMaskSizeErr = -34,
  kStsAnchorErr = -35,
  kStsKernelSizeErr = -36,
  kStsBorderErr = -37,
  kStsDataTypeErr = -38,
  kStsChannelErr = -39,
  kStsLutLevelsErr = -40,
  kStsOrderErr = -41,
  kStsContextErr = -42,
  kStsOverflowErr = -43,
  kStsRoundModeErr = -44,
  kStsInterpolationErr = -45,
  // Warnings.
  kStsSqrtNegArg = 3,
  kStsDivByZero = 6,
  kStsLnZeroArg = 7,
  kStsLnNegArg = 8,
};

// Region of every per-plane call: width and height in pixels.
typedef struct ImageSize {
  int32_t width;
  int32_t height;
} ImageSize;

// Anchor of a window filter, in pixels from the window's top-left cell.
typedef struct ImagePoint {
  int32_t x;
  int32_t y;
} ImagePoint;

// How pixels outside a region are found.
typedef enum BorderKind {
  kBorderConst = 0,      // every outside pixel equals a given value
  kBorderReplicate = 1,  // the nearest edge pixel
  kBorderInMem = 6,      // pixels around the region are valid memory
} BorderKind;

// Rounding of float-to-integer conversions.
typedef enum RoundingMode {
  kRoundZero = 0,
  kRoundNearestEven = 1,
  kRoundNearestAway = 2,
} RoundingMode;

// Sample type code of 32-bit float samples in size queries.
enum { kSampleType32f = 13 };
