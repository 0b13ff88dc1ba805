// Colour operations of VxImage: they read planes 0, 1 and 2 as one colour per pixel. The
// twist and the L*a*b* conversions hand the kit one row step for the three planes
// (steps[0]); the L*a*b* conversions go through a packed three-channel temporary. The grey
// and lightness row kernels take one stride for source and destination alike.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "image/row_kernels.h"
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

// The row kernels store whole aligned groups of four floats with one stride for all planes:
// every row must start on 16 bytes, and the floats up to the next multiple of four past the
// width must be the image's own row padding, which only an Owned image is sure to have.
bool FitsRowKernel(const VxImage& img, int32_t planeCount, int32_t width) {
  if (img.steps[0] % 16 != 0) return false;
  for (int32_t p = 0; p < planeCount; ++p)
    if (reinterpret_cast<std::uintptr_t>(img.data[p]) % 16 != 0) return false;
  return width % 4 == 0 || (img.storage == Owned && img.steps[0] >= 16 * ((width + 3) / 4));
}

// Runs a grey or lightness row kernel from src's planes 0-2 into dst's plane 0 over dst's
// size. Images the kernel cannot address safely (views, wrapped buffers, different row
// steps) go through Owned temporaries, so that no pixel outside the region is touched.
template <class RowKernel>
void RunColorRowKernel(VxImage& dst, const VxImage& src, RowKernel kernel) {
  if (dst.width <= 0 || dst.height <= 0) return;
  if (src.steps[0] == dst.steps[0] && FitsRowKernel(dst, 1, dst.width) &&
      FitsRowKernel(src, 3, dst.width)) {
    kernel(dst.data[0], src.data[0], src.data[1], src.data[2], dst.steps[0] / 4);
    return;
  }
  VxImage in(dst.Size(), 3), out(dst.Size(), 1);
  for (int32_t p = 0; p < 3; ++p)
    CopyPlane32f(src.data[p], src.steps[0], in.data[p], in.steps[0], dst.Size());
  kernel(out.data[0], in.data[0], in.data[1], in.data[2], in.steps[0] / 4);
  CopyPlane32f(out.data[0], out.steps[0], dst.data[0], dst.steps[0], dst.Size());
}

// Shared start of the grey and lightness operations: three source planes, a destination
// it covers, and one plane of its size when the destination is empty.
void PrepareOnePlane(VxImage& dst, const VxImage& src, const char* operation) {
  RequireThreePlanes(src, operation);
  RequireCovers(src, dst, operation);
  dst.AllocateIfEmpty(src.Size(), 1);
}

// The colour difference of lab against ref into the one-plane r, as whole-plane passes.
// r may be plane 0 of lab: it is read (pass 1) before r is first written (pass 3), and
// planes 1 and 2 are never written.
void ColorDifferenceInto(VxImage& r, const VxImage& lab, const float ref[3], const float k[3]) {
  const VxImage lightness = lab.GetPlane(0), a = lab.GetPlane(1), b = lab.GetPlane(2);
  VxImage t1, t2, t3, t4;
  t1 = lightness - ref[0];
  t1 *= k[2];
  r = t1 * t1;  // (k2 dL)^2
  t1 = a * a;
  t2 = b * b;
  t3 = t1 + t2;
  t3.SqrtFrom(t3);  // C
  const float c0 = std::sqrt(ref[1] * ref[1] + ref[2] * ref[2]);
  t4 = t3 - c0;  // dC
  t1 = t3 * 0.045f;
  t1 += 1.0f;
  t2 = t4 / t1;
  t2 *= k[1];
  t2 *= t2;
  r += t2;  // + (k1 dC / (1 + 0.045 C))^2
  t1 = a - ref[1];
  t2 = b - ref[2];
  t1 *= t1;
  t2 *= t2;
  t2 += t1;
  t1 = t4 * t4;
  t2 -= t1;  // da^2 + db^2 - dC^2
  // Rounding leaves this slightly negative for many pixels whose hue equals the
  // reference's; its square root must be 0 there, not NaN.
  t2.ClampBelowFrom(t2, 0.0f);
  t2.SqrtFrom(t2);  // dH
  t1 = t3 * 0.015f;
  t1 += 1.0f;
  t2 /= t1;
  t2 *= k[0];
  t2 *= t2;
  r += t2;  // + (k0 dH / (1 + 0.015 C))^2
  r.SqrtFrom(r);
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

// ---------------------------------------------------------------- grey and lightness

void VxImage::ToGrayFrom(const VxImage& src, float w0, float w1, float w2) {
  const float w[3] = {w0, w1, w2};
  ToGrayFrom(src, w);
}

void VxImage::ToGrayFrom(const VxImage& src, const float w[3]) {
  PrepareOnePlane(*this, src, "ToGrayFrom");
  RunColorRowKernel(*this, src, [&](float* d, const float* r, const float* g, const float* b,
                                    int32_t stride) {
    ConvertColorToGrayVx(d, r, g, b, height, width, stride, w);
  });
}

void VxImage::ExtractLFrom(const VxImage& src) {
  PrepareOnePlane(*this, src, "ExtractLFrom");
  // sRGB decoding on, the D50 luminance row.
  RunColorRowKernel(*this, src, [&](float* d, const float* r, const float* g, const float* b,
                                    int32_t stride) {
    ExtractLChannelVx(d, r, g, b, height, width, stride, 1, 2);
  });
}

// ---------------------------------------------------------------- colour difference

void VxImage::ColorDifferenceFrom(const VxImage& lab, const float ref[3], const float k[3]) {
  RequireThreePlanes(lab, "ColorDifferenceFrom");
  if (planes > 1)
    throw std::invalid_argument(
        "VxImage::ColorDifferenceFrom: the destination must be empty or have one plane, it has " +
        std::to_string(planes));
  RequireCovers(lab, *this, "ColorDifferenceFrom");
  ColorDifferenceInto(*this, lab, ref, k);
}

void VxImage::ColorDifference(const float ref[3], const float k[3]) {
  RequireThreePlanes(*this, "ColorDifference");
  VxImage result = GetPlane(0);
  ColorDifferenceInto(result, *this, ref, k);
}
