// Colour operations of VxImage: they read planes 0, 1 and 2 as one colour per pixel. The
// twist and the L*a*b* conversions hand the kit one row step for the three planes
// (steps[0]); the L*a*b* conversions go through a packed three-channel temporary. The grey
// and lightness row kernels take one stride for source and destination alike.
#include <cmath>
#include <cstdint>

#include "image/operands.h"
#include "image/row_kernels.h"
#include "image/vx_image.h"

namespace {

using PackedOp = IppStatus (*)(const float*, int, float*, int, ImageSize);

// Planes 0, 1 and 2 are one colour per pixel.
constexpr int32_t kColorPlanes = 3;

void ConvertThroughPacked(VxImage& dst, const VxImage& src, PackedOp op) {
  const operands::Shape out = operands::ShapeAfter(dst, src.Size(), src.planes);
  operands::RequireCovers(src, kColorPlanes, out.size);
  // The merge covers the source's size and the temporary has the destination's.
  if (!dst.IsEmpty()) operands::RequireCovers(dst, kColorPlanes, src.Size());
  dst.AllocateLikeIfEmpty(src);
  if (operands::NothingToWrite(dst)) return;
  // Every source pixel is merged into the temporary before any destination pixel is
  // written, so a destination that shares pixels with the source still gets the
  // out-of-place result.
  int packedStep = 0;
  float* packed = AllocateAlignedPacked3x32f(dst.width, dst.height, &packedStep);
  // Without it the result would silently keep stale pixels.
  if (packed == nullptr) throw NO_MEMORY_ERROR();
  const float* in[3] = {src.data[0], src.data[1], src.data[2]};
  float* out3[3] = {dst.data[0], dst.data[1], dst.data[2]};
  MergeInterleaved32f(in, src.steps[0], packed, packedStep, src.Size());
  op(packed, packedStep, packed, packedStep, dst.Size());
  SplitInterleaved32f(packed, packedStep, out3, dst.steps[0], dst.Size());
  FreeAlignedPlane(packed);
}

// Runs a grey or lightness row kernel from src's planes 0-2 into dst's plane 0 over dst's
// size. Planes the kernel cannot address in place (views, wrapped buffers, different row
// steps) go through Owned copies, so that no pixel outside the region is touched; the
// kernel works pixel by pixel, so the bits are the same.
template <class RowKernel>
void RunColorRowKernel(VxImage& dst, const VxImage& src, RowKernel kernel) {
  if (operands::NothingToWrite(dst)) return;
  // Plane 0 of dst may be plane 0 of src: each group of four is read before it is written.
  // Any other shared pixel would be read after the kernel wrote it: read a copy instead.
  const operands::Source in(src, kColorPlanes, dst, 1, true);
  const VxImage& s = *in;
  const int32_t stride = dst.steps[0] / 4;
  if (operands::RowKernelFits(dst, 1, dst.width, stride) &&
      operands::RowKernelFits(s, kColorPlanes, dst.width, stride)) {
    kernel(dst.data[0], s.data[0], s.data[1], s.data[2], stride);
    return;
  }
  VxImage staged(dst.Size(), kColorPlanes), out(dst.Size(), 1);
  for (int32_t p = 0; p < kColorPlanes; ++p)
    CopyPlane32f(s.data[p], s.steps[p], staged.data[p], staged.steps[p], dst.Size());
  kernel(out.data[0], staged.data[0], staged.data[1], staged.data[2], staged.steps[0] / 4);
  CopyPlane32f(out.data[0], out.steps[0], dst.data[0], dst.steps[0], dst.Size());
}

// Shared start of the grey and lightness operations: three source planes covering the
// destination, and one plane of the source's size when the destination is empty.
void PrepareOnePlane(VxImage& dst, const VxImage& src) {
  const operands::Shape out = operands::ShapeAfter(dst, src.Size(), 1);
  operands::RequireCovers(src, kColorPlanes, out.size);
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
  operands::RequireNotNull(twist);
  const operands::Shape out = operands::ShapeAfter(*this, src.Size(), src.planes);
  operands::RequireCovers(src, kColorPlanes, out.size);
  // Only an owned image can grow; any other destination needs the three planes the twist
  // writes (planes of src beyond them are never written, grown or not).
  if (!IsEmpty() && storage != Owned && planes < kColorPlanes) operands::Refuse(kStsSizeErr);
  if (!IsEmpty() && operands::NothingToWrite(*this)) return;
  AllocateLikeIfEmpty(src);
  if (storage == Owned) GrowPlanes(*this, src);
  // The kit reads a pixel's three values before it writes any of them, so this image may be
  // its own source; a shifted view of it would be read after it was written.
  const operands::Source in(src, kColorPlanes, *this, kColorPlanes, true);
  const float* from[3] = {in->data[0], in->data[1], in->data[2]};
  float* to[3] = {data[0], data[1], data[2]};
  ColorTwistPlanar32f(from, in->steps[0], to, steps[0], Size(), twist);
}

void VxImage::ColorTwist(const float twist[3][4]) { ColorTwistFrom(*this, twist); }

// ---------------------------------------------------------------- L*a*b*

void VxImage::RgbToLabFrom(const VxImage& src) { ConvertThroughPacked(*this, src, RgbToLabPacked32f); }

void VxImage::RgbToLab() { ConvertThroughPacked(*this, *this, RgbToLabPacked32f); }

void VxImage::LabToRgbFrom(const VxImage& src) { ConvertThroughPacked(*this, src, LabToRgbPacked32f); }

void VxImage::LabToRgb() { ConvertThroughPacked(*this, *this, LabToRgbPacked32f); }

// ---------------------------------------------------------------- grey and lightness

void VxImage::ToGrayFrom(const VxImage& src, float w0, float w1, float w2) {
  const float w[3] = {w0, w1, w2};
  ToGrayFrom(src, w);
}

void VxImage::ToGrayFrom(const VxImage& src, const float w[3]) {
  operands::RequireNotNull(w);
  PrepareOnePlane(*this, src);
  RunColorRowKernel(*this, src, [&](float* d, const float* r, const float* g, const float* b,
                                    int32_t stride) {
    ConvertColorToGrayVx(d, r, g, b, height, width, stride, w);
  });
}

void VxImage::ExtractLFrom(const VxImage& src) {
  PrepareOnePlane(*this, src);
  // sRGB decoding on, the D50 luminance row.
  RunColorRowKernel(*this, src, [&](float* d, const float* r, const float* g, const float* b,
                                    int32_t stride) {
    ExtractLChannelVx(d, r, g, b, height, width, stride, 1, 2);
  });
}

// ---------------------------------------------------------------- colour difference

void VxImage::ColorDifferenceFrom(const VxImage& lab, const float ref[3], const float k[3]) {
  operands::RequireNotNull(ref);
  operands::RequireNotNull(k);
  const operands::Shape out = operands::ShapeAfter(*this, lab.Size(), 1);
  if (out.planes != 1) operands::Refuse(kStsSizeErr);
  operands::RequireCovers(lab, kColorPlanes, out.size);
  if (!IsEmpty() && operands::NothingToWrite(*this)) return;
  // The result may be plane 0 of lab (read once, before the result is first written); any
  // other shared pixel would be read after a pass wrote it.
  const operands::Source in(lab, kColorPlanes, *this, planes, true);
  ColorDifferenceInto(*this, *in, ref, k);
}

void VxImage::ColorDifference(const float ref[3], const float k[3]) {
  operands::RequireNotNull(ref);
  operands::RequireNotNull(k);
  operands::RequireCovers(*this, kColorPlanes, Size());
  if (operands::NothingToWrite(*this)) return;
  VxImage result = GetPlane(0);
  ColorDifferenceInto(result, *this, ref, k);
}
