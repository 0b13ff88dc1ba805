// The two ways the box mean runs (box.cpp), open to the tests so they can hold one against
// the other. Ring: every window row is copied into a ring of mask.height rows, cheap for
// windows of a few dozen rows. Runs: the rows and columns a window repeats past the region
// (replicated edges, a constant border) are taken as runs, so its cost and buffer are the
// region's whatever the window; it performs exactly the ring's double additions, in the
// same order, so the two give the same bits.
#pragma once

#include <cstdint>

#include "kit/kit_types.h"

namespace kit {

// s + v, then + v again, k times over, each sum rounded to double as a loop of k
// additions rounds it; about a hundred additions at most whatever k is. For finite s and v.
double RepeatAdd(double s, double v, int64_t k) noexcept;

enum class BoxPath { kRing, kRuns };

// The path GetBoxFilterBufferSize and BoxMeanFilter32f take for a region and mask: the
// ring while its buffer stays small against the region, the runs beyond.
BoxPath BoxPathFor(ImageSize roi, ImageSize mask) noexcept;

// Work-buffer bytes of one path, or -1 when they do not fit an int.
int64_t BoxBufferBytes(BoxPath path, ImageSize roi, ImageSize mask) noexcept;

// The box mean of BoxMeanFilter32f by the given path, its arguments already checked; the
// buffer holds BoxBufferBytes(path, roi, mask) bytes. The runs path with a border read from
// memory allocates its column sums (kStsMemAllocErr when it cannot).
IppStatus BoxMean(BoxPath path, const float* src, int srcStep, float* dst, int dstStep,
                  ImageSize roi, ImageSize mask, BorderKind border, float borderValue,
                  uint8_t* buffer) noexcept;

}  // namespace kit
