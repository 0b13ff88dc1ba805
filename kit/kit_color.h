// Colour operations on float images: a 3 x 4 colour twist over three planes, the split
// and merge between three planes and a packed three-channel image, and linear RGB to
// CIE L*a*b* (D65 white) and back on a packed image. Steps are in bytes; the three planes
// of a call share one step. All of them work in place.
#pragma once

#include "kit/kit_types.h"

// out_k = ((t[k][0]*p0 + t[k][1]*p1) + t[k][2]*p2) + t[k][3] for k = 0, 1, 2, where p0..p2
// are the pixel's values in src[0..2]. All three values of a pixel are read before any is
// written, so dst planes may be src planes (in any order). NaN propagates.
// kStsNullPtrErr (an array, a plane or the matrix null), kStsSizeErr, kStsStepErr.
KIT_API IppStatus ColorTwistPlanar32f(const float* const src[3], int srcStep,
                                      float* const dst[3], int dstStep, ImageSize roi,
                                      const float twist[3][4]) KIT_NOEXCEPT;

// Channel k of each packed pixel (12 bytes a pixel) = plane k. Statuses as the twist. The
// packed side of both may start at any byte and step by any number of bytes.
KIT_API IppStatus MergeInterleaved32f(const float* const src[3], int srcStep, float* dst,
                                      int dstStep, ImageSize roi) KIT_NOEXCEPT;
// Plane k = channel k of each packed pixel. Statuses as the twist.
KIT_API IppStatus SplitInterleaved32f(const float* src, int srcStep, float* const dst[3],
                                      int dstStep, ImageSize roi) KIT_NOEXCEPT;

// Linear R, G, B (no gamma decoding) to L*, a*, b* with the D65 white, per pixel:
//   X = (0.412453 R + 0.357580 G) + 0.180423 B, Y = (0.212671 R + 0.715160 G) + 0.072169 B,
//   Z = (0.019334 R + 0.119193 G) + 0.950227 B;
//   x = float(X / 0.950456023), z = float(Z / 1.08875394) (divisions in double), y = Y;
//   f(t) = cbrt(t) when t > 0.008856, else 7.787 t + 16/116;
//   L* = 116 cbrt(y) - 16 when y > 0.008856, else 903.3 y;
//   a* = 500 (f(x) - f(y)), b* = 200 (f(y) - f(z)).
// No clamping; NaN propagates. src may equal dst (same step). Statuses as the twist.
KIT_API IppStatus RgbToLabPacked32f(const float* src, int srcStep, float* dst, int dstStep,
                                    ImageSize roi) KIT_NOEXCEPT;

// L*, a*, b* back to linear R, G, B: fy = (L* + 16)/116, fx = fy + a*/500, fz = fy - b*/200;
// X = 0.950456023 fx^3, Y = fy^3, Z = 1.08875394 fz^3 (pure cubes, no linear segment);
//   R = (3.240479 X - 1.537150 Y) - 0.498535 Z, G = (-0.969256 X + 1.875991 Y) + 0.041556 Z,
//   B = (0.055648 X - 0.204043 Y) + 1.057311 Z. No clamping, so (0, 0, 0) gives about 0.00262.
// src may equal dst (same step). Statuses as the twist.
KIT_API IppStatus LabToRgbPacked32f(const float* src, int srcStep, float* dst, int dstStep,
                                    ImageSize roi) KIT_NOEXCEPT;
