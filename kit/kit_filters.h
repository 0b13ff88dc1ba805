// Window filters on float planes: rectangular minimum and maximum, grey erosion and
// dilation with a byte mask, one-dimensional row and column convolution, and the box
// mean. Steps are in bytes. Filters that take a work buffer follow "size query, then
// run": the query reports the bytes for a region width (and mask), the caller supplies a
// block at least that large, and the run never allocates. Results do not depend on the
// thread count. NaN inputs give unspecified (but finite-time, in-bounds) results in the
// minimum, maximum, erosion and dilation.
#pragma once

#include "kit/kit_types.h"

// ---- Minimum and maximum over a rectangle, replicated border ----

// Work-buffer bytes for MinFilterReplicate32f / MaxFilterReplicate32f over rows of
// `roiWidth` with the given mask. The bytes do not grow with a mask wider than
// 2 roiWidth - 1, and past a fixed budget (128 MB) not with its height either.
// kStsNullPtrErr, kStsSizeErr (width <= 0), kStsMaskSizeErr (mask side <= 0 or the
// buffer would not fit an int).
KIT_API IppStatus GetMinFilterBufferSize32f(int roiWidth, ImageSize maskSize,
                                            int* bufferSize) KIT_NOEXCEPT;
KIT_API IppStatus GetMaxFilterBufferSize32f(int roiWidth, ImageSize maskSize,
                                            int* bufferSize) KIT_NOEXCEPT;

// dst(x, y) = minimum (maximum) of src(x - anchor.x + i, y - anchor.y + j) over
// 0 <= i < mask.width, 0 <= j < mask.height; coordinates outside roi take the nearest edge
// pixel. Of two equal values the later (in rows, then in columns) is the one kept, which
// fixes the sign of a zero result. Cost per pixel does not grow with the mask, nor past
// the region's extent. src and dst must not overlap.
// kStsNullPtrErr, kStsSizeErr, kStsStepErr, kStsMaskSizeErr, kStsAnchorErr (anchor
// outside the mask).
KIT_API IppStatus MinFilterReplicate32f(const float* src, int srcStep, float* dst, int dstStep,
                                        ImageSize roi, ImageSize maskSize, ImagePoint anchor,
                                        uint8_t* buffer) KIT_NOEXCEPT;
KIT_API IppStatus MaxFilterReplicate32f(const float* src, int srcStep, float* dst, int dstStep,
                                        ImageSize roi, ImageSize maskSize, ImagePoint anchor,
                                        uint8_t* buffer) KIT_NOEXCEPT;

// ---- Grey erosion and dilation with a byte mask ----

// State of a set-up morphology filter: the mask (a cell takes part when its byte is not
// zero), its anchor at ((width - 1)/2, (height - 1)/2) and the widest row it serves.
typedef struct MorphologyState MorphologyState;

// Bytes of a MorphologyState and of the work buffer for rows of `roiWidth`.
// kStsNullPtrErr, kStsSizeErr, kStsMaskSizeErr.
KIT_API IppStatus GetMorphologySizes32f(int roiWidth, ImageSize maskSize, int* stateSize,
                                        int* bufferSize) KIT_NOEXCEPT;

// Fills `state` (a block of the reported size) for rows up to `roiWidth` with a copy of
// the mask. `buffer` is not used by the set-up. kStsNullPtrErr, kStsSizeErr,
// kStsMaskSizeErr, kStsBadArgErr when no mask cell is set.
KIT_API IppStatus InitMorphology32f(int roiWidth, const uint8_t* mask, ImageSize maskSize,
                                    MorphologyState* state, uint8_t* buffer) KIT_NOEXCEPT;

// dst(x, y) = minimum (maximum) of src(x + i - a.x, y + j - a.y) over the cells (i, j)
// with mask[j * mask.width + i] != 0, a the state's anchor. border must be kBorderReplicate
// (kStsBorderErr otherwise; borderValue is then unused): outside pixels take the nearest
// edge pixel. A mask of ones costs the same for any size. src and dst must not overlap.
// kStsNullPtrErr, kStsSizeErr (also roi wider than the state), kStsStepErr, kStsBorderErr.
KIT_API IppStatus ErodePlaneReplicate32f(const float* src, int srcStep, float* dst, int dstStep,
                                         ImageSize roi, BorderKind border, float borderValue,
                                         const MorphologyState* state,
                                         uint8_t* buffer) KIT_NOEXCEPT;
KIT_API IppStatus DilatePlaneReplicate32f(const float* src, int srcStep, float* dst,
                                          int dstStep, ImageSize roi, BorderKind border,
                                          float borderValue, const MorphologyState* state,
                                          uint8_t* buffer) KIT_NOEXCEPT;

// The same minimum (maximum) with the given anchor and no border handling: the source
// pixels anchor.x to the left, anchor.y above, mask.width - 1 - anchor.x to the right and
// mask.height - 1 - anchor.y below the region are read from memory and must exist. May
// allocate scratch internally (kStsMemAllocErr when it cannot). src and dst must not
// overlap. kStsNullPtrErr, kStsSizeErr, kStsStepErr, kStsMaskSizeErr, kStsAnchorErr,
// kStsBadArgErr when no mask cell is set.
KIT_API IppStatus ErodeWithMask32f(const float* src, int srcStep, float* dst, int dstStep,
                                   ImageSize roi, const uint8_t* mask, ImageSize maskSize,
                                   ImagePoint anchor) KIT_NOEXCEPT;
KIT_API IppStatus DilateWithMask32f(const float* src, int srcStep, float* dst, int dstStep,
                                    ImageSize roi, const uint8_t* mask, ImageSize maskSize,
                                    ImagePoint anchor) KIT_NOEXCEPT;

// ---- One-dimensional convolution, no border handling ----

// Row: dst(x, y) = sum over k = 0 .. tapCount-1 of taps[k] * src(x + k - anchor, y);
// column: the same down the column. Single precision, summed in tap order starting with
// tap 0's product. The input pixels anchor before and tapCount - 1 - anchor after every
// output pixel are read from memory and must exist. src and dst must not overlap.
// kStsNullPtrErr, kStsSizeErr, kStsStepErr, kStsKernelSizeErr (tapCount < 1),
// kStsAnchorErr (anchor outside 0 .. tapCount-1).
KIT_API IppStatus ippiFilterRow_32f_C1R(const float* src, int srcStep, float* dst, int dstStep,
                                        ImageSize roi, const float* taps, int tapCount,
                                        int anchor) KIT_NOEXCEPT;
KIT_API IppStatus ippiFilterColumn_32f_C1R(const float* src, int srcStep, float* dst,
                                           int dstStep, ImageSize roi, const float* taps,
                                           int tapCount, int anchor) KIT_NOEXCEPT;

// ---- Box mean ----

// Work-buffer bytes for BoxMeanFilter32f: a few rows per processor for small windows, and
// about the region's size for any larger one. sampleType must be kSampleType32f and
// channels 1 (kStsDataTypeErr, kStsChannelErr). kStsNullPtrErr, kStsSizeErr,
// kStsMaskSizeErr (also when the bytes would not fit an int).
KIT_API IppStatus GetBoxFilterBufferSize(ImageSize roi, ImageSize maskSize, int sampleType,
                                         int channels, int* bufferSize) KIT_NOEXCEPT;

// dst(x, y) = mean of src over the mask.width x mask.height window anchored at
// ((mask.width - 1)/2, (mask.height - 1)/2). Outside pixels: kBorderConst every one equals
// *borderValue; kBorderReplicate the nearest edge pixel; kBorderInMem read from memory
// (they must exist). Sums run in double, so the result matches the direct mean within
// float rounding and the cost does not grow with the mask, nor past the region's extent
// with replicated or constant borders; a window holding NaN or an infinity gives what the
// direct sum gives. src may be dst (same plane, same step). A wide window over a border
// read from memory allocates column sums as wide as that frame (kStsMemAllocErr when it
// cannot). kStsNullPtrErr (borderValue only for kBorderConst), kStsSizeErr, kStsStepErr,
// kStsMaskSizeErr, kStsBorderErr.
KIT_API IppStatus BoxMeanFilter32f(const float* src, int srcStep, float* dst, int dstStep,
                                   ImageSize roi, ImageSize maskSize, BorderKind border,
                                   const float* borderValue, uint8_t* buffer) KIT_NOEXCEPT;
