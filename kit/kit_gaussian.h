// Separable Gaussian filter of float planes, in three steps: size the state and the work
// buffer, fill the state (the normalised taps), then run it on any number of planes. The
// run never allocates. The source may be the destination (same plane and step).
#pragma once

#include "kit/kit_types.h"

// Sizes in bytes of the filter state and of the work buffer for a region and an odd kernel
// of kernelSize = 2r + 1 taps. dataType must be kSampleType32f and channels 1.
// kStsNullPtrErr, kStsSizeErr (empty region, or buffers that would not fit an int),
// kStsKernelSizeErr (kernel below 3 taps, even, or beyond the largest supported radius),
// kStsDataTypeErr, kStsChannelErr.
KIT_API IppStatus GetGaussianFilterSizes(ImageSize roi, int kernelSize, int dataType,
                                         int channels, int* stateSize,
                                         int* bufferSize) KIT_NOEXCEPT;

// Fills the state: taps exp(-(k - r)^2 / (2 sigma^2)) for k = 0..2r, normalised to sum 1,
// and the border kind (kBorderReplicate or kBorderInMem). The state and the work buffer
// must have the sizes GetGaussianFilterSizes gave for the same region and kernel.
// kStsNullPtrErr, kStsSizeErr, kStsKernelSizeErr, kStsBadArgErr (sigma 0 or less, or NaN),
// kStsBorderErr, kStsDataTypeErr, kStsChannelErr.
KIT_API IppStatus InitGaussianFilter(ImageSize roi, int kernelSize, float sigma, int borderKind,
                                     int dataType, int channels, void* state,
                                     void* buffer) KIT_NOEXCEPT;

// dst = the Gaussian blur of src over roi (no larger than the region of the set-up):
// horizontal pass, then vertical, each summing the taps from the outermost pair inward.
// With kBorderReplicate every outside pixel takes the nearest edge pixel (a constant plane
// of 1 stays exactly 1); with kBorderInMem the r pixels around the region are read from
// memory. borderValue is unused by both kinds. src may equal dst; other overlaps are not
// allowed. Results do not depend on the thread count. NaN spreads to every output pixel
// whose window holds it. kStsNullPtrErr, kStsSizeErr, kStsStepErr, kStsContextErr (a state
// not filled by InitGaussianFilter).
KIT_API IppStatus GaussianFilterBorder32f(const float* src, int srcStep, float* dst, int dstStep,
                                          ImageSize roi, float borderValue, const void* state,
                                          void* buffer) KIT_NOEXCEPT;
