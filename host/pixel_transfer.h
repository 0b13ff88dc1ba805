// Pixel transfer between the host's interleaved buffers and planar float images: typed
// forwarders to the kit, temporary-plane allocators, the parallel writer Post and reader
// Pre, and the colour matrices of the YCbCr options. The VxImage members of this family
// (ReadHostInput, the strip loaders and storers, the whole-image transfers) are declared in
// image/vx_image.h. Samples scale by 1/255 (8-bit) and 1/32768 (16-bit) on the way in and
// back on the way out; floats are taken as they are.
#pragma once

#include <cstdint>

#include "host/processing.h"
#include "image/vx_image.h"

// Rows Y, Cb, Cr (no offsets: the chroma is centred on 0) and the way back to R, G, B.
extern const float RgbToYCbCrTwist[3][4];
extern const float YCbCrToRgbTwist[3][4];

// One kit call each, status returned unchanged.
IppStatus ConvertToFloat(const uint8_t* src, int srcStep, float* dst, int dstStep, ImageSize roi);
IppStatus ConvertToFloat(const uint16_t* src, int srcStep, float* dst, int dstStep, ImageSize roi);
IppStatus ConvertToFloat(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi);
IppStatus ConvertFromFloat(const float* src, int srcStep, uint8_t* dst, int dstStep, ImageSize roi,
                           RoundingMode mode);
IppStatus ConvertFromFloat(const float* src, int srcStep, uint16_t* dst, int dstStep,
                           ImageSize roi, RoundingMode mode);
IppStatus ConvertFromFloat(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi);
// Channel k of each interleaved three-channel pixel to plane k and back; planes share a step.
IppStatus CopyPackedToPlanar(const uint8_t* src, int srcStep, uint8_t* const dst[3], int dstStep,
                             ImageSize roi);
IppStatus CopyPackedToPlanar(const uint16_t* src, int srcStep, uint16_t* const dst[3],
                             int dstStep, ImageSize roi);
IppStatus CopyPackedToPlanar(const float* src, int srcStep, float* const dst[3], int dstStep,
                             ImageSize roi);
IppStatus CopyPlanarToPacked(const uint8_t* const src[3], int srcStep, uint8_t* dst, int dstStep,
                             ImageSize roi);
IppStatus CopyPlanarToPacked(const uint16_t* const src[3], int srcStep, uint16_t* dst,
                             int dstStep, ImageSize roi);
IppStatus CopyPlanarToPacked(const float* const src[3], int srcStep, float* dst, int dstStep,
                             ImageSize roi);

// Temporary planes (64-byte aligned, step rounded up to 64 bytes); null when a size is 0 or
// less or memory is short. Released with KitFree.
uint8_t* AllocPlane8u(int32_t width, int32_t height, int32_t* step);
uint16_t* AllocPlane16u(int32_t width, int32_t height, int32_t* step);
float* AllocPlane32f(int32_t width, int32_t height, int32_t* step);

// Fills image from desc's input buffer, scaled, in 1 or 4 tiles (4 from 200 rows) processed
// in parallel, each in strips of 10 rows. A depthCode other than 0..2 reads nothing.
void Pre(VxImage& image, const HostImageDesc& desc);

// Writes image into desc's output buffer in 1 or 4 parallel tiles of 10-row strips. Per strip:
// with fromYCbCr (image needs three planes) the strip becomes YCbCrToRgbTwist of itself;
// with blend and amount < 1 (NaN does not blend) it becomes amount * clamp(image, 0, 1) +
// (1 - amount) * other, other's rows being multiplied in place; then it is scaled (x 255,
// x 32768, or not for floats) and stored, toward zero and saturated for integer samples.
// image is left holding the stored values. A depthCode other than 0..2 writes nothing.
// Throws std::invalid_argument (before touching anything) when fromYCbCr is asked of an
// image of fewer than three planes or a blend of an other with more planes than image;
// NO_MEMORY_ERROR when a strip's temporary planes cannot be had. Refused before anything
// is written (IppStatus): an image smaller than other, one of the two empty, or a negative
// size (kStsSizeErr); a blend of images that share a pixel (kStsBadArgErr). A larger
// image is written in its top-left region of other's size.
void Post(VxImage& image, VxImage& other, float amount, bool fromYCbCr, const HostImageDesc& desc,
          bool blend);
