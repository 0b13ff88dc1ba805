// Per-pixel row kernels: each computes one formula over whole rows of float planes, four
// pixels at a time, with the rows shared among the threads of one OpenMP region.
//
// Common contract. Pixel (x, y) of a plane is element y * stride + x; one stride (floats,
// a row step in bytes / 4) serves every plane of a call. Every row of a destination starts
// on a 16-byte boundary; in every row of every plane the first 4 * ceil(width / 4) floats
// lie inside the row: the up to three floats past the width are read from the sources and
// written in the destinations (row padding, meaningless before and after), nothing beyond
// them is touched. Two planes of a call are the very same plane or do not overlap; a
// destination may be one of the sources (in place gives the same result). A height or
// width below 1 touches nothing. Nothing is validated or reported. Arithmetic is single
// precision in the order written; clamp(v) = max(min(v, 1), 0), so a NaN clamps to 1.
// Results do not depend on the thread count.
#pragma once

#include <cstdint>

// dst = proc * M + src * (1 - M), M = clamp(S * shadows + ((1 - (S + H)) * midtones +
// H * highlights)), S = max(1 - 2 src, 0), H = max(-(1 - 2 src), 0): the weight follows
// the source's tone from shadows (src 0) through midtones (0.5) to highlights (1).
void ApplyTonalMaskVx(float* dst, const float* src, const float* proc, int32_t height,
                      int32_t width, int32_t stride, float shadows, float midtones,
                      float highlights);

// dst = clamp(orig + (P - N) * amount), P = clamp(orig - blurred),
// N = 1 - clamp((1 - blurred) + orig).
void ApplyUnsharpMaskVx(float* dst, const float* orig, const float* blurred, int32_t height,
                        int32_t width, int32_t stride, float amount);

// The ApplyUnsharpMaskVx value where d = orig - blurred satisfies d > threshold or
// d < -threshold, else orig unchanged (not clamped).
void ApplyUnsharpMaskPhotoshopVx(float* dst, const float* orig, const float* blurred,
                                 int32_t height, int32_t width, int32_t stride, float amount,
                                 float threshold);

// dst = clamp((a + b) - 1).
void BlendModeLinearBurnVx(float* dst, const float* a, const float* b, int32_t height,
                           int32_t width, int32_t stride);

// dst = clamp(a + b).
void BlendModeLinearDodgeVx(float* dst, const float* a, const float* b, int32_t height,
                            int32_t width, int32_t stride);

// m = 1 where base < 0.5, else 0;
// dst = m * ((blend * base) * 2) + (1 - m) * (1 - ((1 - base) * (1 - blend)) * 2). Not clamped.
void BlendModeOverlayVx(float* dst, const float* blend, const float* base, int32_t height,
                        int32_t width, int32_t stride);

// dst = (r * 0.25 + g * 0.5) + b * 0.25, the YCoCg luma.
void ExtractYChannelVx(float* dst, const float* r, const float* g, const float* b,
                       int32_t height, int32_t width, int32_t stride);

// In place: d = (yNew - yOld) * k; r += d, g += d, b += d (moves the YCoCg luma by d and
// keeps both chroma components). Not clamped.
void SetYChannelOutputVx(float* r, float* g, float* b, const float* yOld, const float* yNew,
                         int32_t height, int32_t width, int32_t stride, float k);

// out = (1 - (q - p)) * in + (in - p), p and q the local minimum and maximum. The width is
// also the stride. Not clamped.
void LocalAutoLevelsVx(const float* in, const float* p, const float* q, float* out,
                       int32_t height, int32_t width);

// dst = (r * weights[0] + g * weights[1]) + b * weights[2].
void ConvertColorToGrayVx(float* dst, const float* r, const float* g, const float* b,
                          int32_t height, int32_t width, int32_t stride, const float* weights);

// dst = (orig - blurred) + 0.5. Not clamped.
void HighPassFilterPsAuxVx(float* dst, const float* orig, const float* blurred, int32_t height,
                           int32_t width, int32_t stride);

// dst = L* / 100 of the pixel's relative luminance Y = (r Yr + g Yg) + b Yb, where the row
// (Yr, Yg, Yb) is the sRGB D65 one for whitePoint 1 and the Bradford-adapted D50 one
// otherwise. With linearize 1 each channel is sRGB-decoded first (c < 0.04045: c / 12.92,
// else ((c + 0.055) / 1.055)^2.4); any other value takes the channels as they are.
// L* = 116 cbrt(Y) - 16 where Y > 0.008856, else 903.3 Y.
void ExtractLChannelVx(float* dst, const float* r, const float* g, const float* b,
                       int32_t height, int32_t width, int32_t stride, int32_t linearize,
                       int32_t whitePoint);
