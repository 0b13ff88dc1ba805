// The tone-mask pipeline: tone curve from eleven control values, mask source in parallel
// strips, optional stretch, curve look-up and optional feathering.
#pragma once

#include <cstdint>

#include "image/vx_image.h"

// One run's work. The caller owns everything the pointers reach.
struct ToneMaskJob {
  VxImage* source;       // one to three planes, nominally in [0, 1]
  VxImage* mask;         // one plane, allocated, the source's size; receives the mask
  const float* curve;    // 11 control values at x = 0, 0.1, ..., 1
  float contrast;        // the curve's sigmoid contrast is 0.1 x this
  float feather;         // sigma of the final blur in pixels; not > 0 (NaN too): no blur
  int32_t maskSource;    // a MaskSource; outside 0..11 the mask is not written
  bool autoLevels;       // stretch the mask to its own range before the curve
  int32_t kernelType;    // 1: LinearCurveBasis; anything else: GaussianCurveBasis
};

// Computes the finished mask into *job.mask. Throws NO_MEMORY_ERROR, IppStatus (from the
// feather blur) or std::bad_alloc, having released everything it made.
// Refused before anything is made or written (IppStatus): a null source, mask or curve
// (kStsNullPtrErr); an empty source or mask, or a mask whose size is not the source's
// (kStsSizeErr). Only plane 0 of a mask with more planes is written. A mask that shares
// pixels with the source, other than being its plane 0, is filled from a copy of it.
void ComputeToneMask(ToneMaskJob& job);
