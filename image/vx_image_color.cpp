// Colour operations of VxImage: they read planes 0, 1 and 2 as one colour per pixel. The
// twist and the L*a*b* conversions hand the kit one row step for the three planes
// (steps[0]); the L*a*b* conversions go through a packed three-channel temporary.
#include <stdexcept>
#include <string>

#include "image/vx_image.h"

namespace {

using PackedOp = IppStatus (*)(const float*, int, float*, int, ImageSize);

// Every colour operation reads three planes; a shorter image would be read past its arrays.
void RequireThreePlanes(const VxImage& img, const char* operation) {
  if (img.planes < 3)
    throw std::invalid_argument(std::string("VxImage::") + operation +
                                ": the colour image needs at least three planes, it has " +
                                std::to_string(img.planes));
}

// A destination with planes is written over its own size, so the source must cover it.
void RequireCovers(const VxImage& src, const VxImage& dst, const char* operation) {
  if (!dst.IsEmpty() && (dst.width > src.width || dst.height > src.height))
    throw std::invalid_argument(std::string("VxImage::") + operation +
                                ": the destination is larger than the source");
}

void ConvertThroughPacked(VxImage& dst, const VxImage& src, PackedOp op, const char* operation) {
  RequireThreePlanes(src, operation);
  if (!dst.IsEmpty()) {
    RequireThreePlanes(dst, operation);
    // The merge covers the source's size and the temporary has the destination's.
    if (dst.width != src.width || dst.height != src.height)
      throw std::invalid_argument(std::string("VxImage::") + operation +
                                  ": the destination must have the source's size");
  }
  dst.AllocateLikeIfEmpty(src);
  if (dst.width <= 0 || dst.height <= 0) return;
  int packedStep = 0;
  float* packed = AllocateAlignedPacked3x32f(dst.width, dst.height, &packedStep);
  // Without it the result would silently keep stale pixels.
  if (packed == nullptr) throw NO_MEMORY_ERROR();
  const float* in[3] = {src.data[0], src.data[1], src.data[2]};
  float* out[3] = {dst.data[0], dst.data[1], dst.data[2]};
  MergeInterleaved32f(in, src.steps[0], packed, packedStep, src.Size());
  op(packed, packedStep, packed, packedStep, dst.Size());
  SplitInterleaved32f(packed, packedStep, out, dst.steps[0], dst.Size());
  FreeAlignedPlane(packed);
}

}  // namespace

// ---------------------------------------------------------------- twist

void VxImage::ColorTwistFrom(const VxImage& src, const float twist[3][4]) {
  RequireThreePlanes(src, "ColorTwistFrom");
  RequireCovers(src, *this, "ColorTwistFrom");
  AllocateLikeIfEmpty(src);
  GrowPlanes(*this, src);
  const float* in[3] = {src.data[0], src.data[1], src.data[2]};
  float* out[3] = {data[0], data[1], data[2]};
  ColorTwistPlanar32f(in, src.steps[0], out, steps[0], Size(), twist);
}

void VxImage::ColorTwist(const float twist[3][4]) { ColorTwistFrom(*this, twist); }

// ---------------------------------------------------------------- L*a*b*

void VxImage::RgbToLabFrom(const VxImage& src) {
  ConvertThroughPacked(*this, src, RgbToLabPacked32f, "RgbToLabFrom");
}

void VxImage::RgbToLab() { ConvertThroughPacked(*this, *this, RgbToLabPacked32f, "RgbToLab"); }

void VxImage::LabToRgbFrom(const VxImage& src) {
  ConvertThroughPacked(*this, src, LabToRgbPacked32f, "LabToRgbFrom");
}

void VxImage::LabToRgb() { ConvertThroughPacked(*this, *this, LabToRgbPacked32f, "LabToRgb"); }
