// Local auto levels: each pixel of plane 0 is stretched against the smoothed minimum p and
// maximum q of its (2r + 1)-square neighbourhood, out = in (1 - (q - p)) + (in - p), not
// clamped; the detail pass overlays the high frequencies of both envelopes as well.
//
// Plane 0 is the one levelled. Every further plane of the destination receives the same
// plane of the source (cut to the inner frame in the framed form), so a multi-plane image
// comes back with its other channels intact, in all three forms alike.
//
// Operands, radii and the destination's shape are settled before anything is allocated or
// written (the image layer's operand rules); a source that shares pixels with the
// destination other than as the very same planes is read from a copy.
#include <cstdint>
#include <vector>

#include "image/operands.h"
#include "image/row_kernels.h"
#include "image/vx_image.h"

namespace {

// The side 2r + 1 of the square structuring element. A negative radius has no square, and
// no kit operation takes more cells than an int counts (46340 squared is the last square
// that fits).
int MaskSide(int32_t radius) {
  const int64_t side = 2 * int64_t(radius) + 1;
  if (side < 1 || side > 46340) throw IppStatus(kStsMaskSizeErr);
  return int(side);
}

// The structuring element: a square of side 2r + 1, every cell set, anchored at its centre.
class SquareMask {
 public:
  explicit SquareMask(int32_t radius) : side_(MaskSide(radius)) {
    cells_.resize(size_t(side_) * size_t(side_));
    FillBytes8u(1, cells_.data(), side_ * side_);
  }
  int side() const { return side_; }
  const unsigned char* cells() const { return cells_.data(); }

 private:
  int side_ = 0;
  std::vector<uint8_t> cells_;
};

// Radius 0 gives a Gaussian of sigma 0, a kernel of one tap, which the blurs refuse. Where
// such a blur would run after the destination is written, it is refused up front with the
// blur's own status.
void RequireBlurRadius(int32_t radius) {
  if (radius == 0) throw IppStatus(kStsKernelSizeErr);
}

// Planes 1 onward of dst from the same planes of src; nothing to do where they are one.
void CopyOtherPlanes(VxImage& dst, const VxImage& src) {
  for (int32_t i = 1; i < dst.planes; ++i)
    if (dst.data[i] != src.data[i])
      CopyPlane32f(src.data[i], src.steps[i], dst.data[i], dst.steps[i], dst.Size());
}

float EnvelopeSigma(int32_t radius) { return 0.7f * float(radius); }

// Toward zero; a radius beyond int32 becomes one that no mask can take.
int32_t TruncatedRadius(float radius) {
  return radius < 2147483648.0f ? int32_t(radius) : INT32_MAX;
}

// A pass radius of the two-radius form, checked as the full form will check it.
int32_t PassRadius(float radius) {
  const int32_t r = TruncatedRadius(radius);
  MaskSide(r);
  RequireBlurRadius(r);
  return r;
}

}  // namespace

void VxImage::LocalAutoLevels(const VxImage& src, int32_t radius, bool detail) {
  if (operands::RequireSourceFor(*this, src) == 0) return;
  // The kernels run over the destination's rows and read src over the same rows.
  const operands::Shape shape = operands::ShapeAfter(*this, src.Size(), src.planes);
  operands::RequireSize(src, shape.planes, shape.size);
  const SquareMask mask(radius);
  RequireBlurRadius(radius);
  if (!IsEmpty() && operands::NothingToWrite(*this)) return;
  // The source may be the destination: it is read only before each pixel is written.
  const operands::Source read(src, shape.planes, *this, planes, true);
  const VxImage& s = *read;
  AllocateLikeIfEmpty(src);

  const VxImage in0 = s.GetPlane(0);
  VxImage mx, mn;
  mx.DilateFrom(in0, mask.cells(), mask.side(), true);
  mn.ErodeFrom(in0, mask.cells(), mask.side(), true);
  const float sigma = EnvelopeSigma(radius);
  mx.GaussianBlurScaled(mx, sigma, 4);
  mn.GaussianBlurScaled(mn, sigma, 4);

  // LocalAutoLevelsVx walks whole padded rows (its width is the stride): a plane that does
  // not own all of each row goes through an owned copy.
  const int32_t step = mx.steps[0];
  const int32_t stride = step / 4;
  VxImage inCopy;
  const float* in = s.data[0];
  if (!operands::RowKernelFits(s, 1, stride, stride)) {
    inCopy.Create(width, height, 1);
    CopyPlane32f(s.data[0], s.steps[0], inCopy.data[0], inCopy.steps[0], Size());
    in = inCopy.data[0];
  }
  VxImage staged;
  if (!operands::RowKernelFits(*this, 1, stride, stride)) staged.Create(width, height, 1);
  VxImage out = staged.IsEmpty() ? GetPlane(0) : staged.GetPlane(0);

  if (!detail) {
    LocalAutoLevelsVx(in, mn.data[0], mx.data[0], out.data[0], height, stride);
  } else {
    VxImage levels(width, height, 1);
    LocalAutoLevelsVx(in, mn.data[0], mx.data[0], levels.data[0], height, stride);
    // The source is not read again: out may be its plane 0.
    out.HighPassFilterPs(mn, float(radius), 4);
    mn.HighPassFilterPs(mx, float(radius), 4);  // mn now holds the maximum's detail
    BlendModeOverlayVx(out.data[0], out.data[0], mn.data[0], height, width, stride);
    BlendModeOverlayVx(out.data[0], out.data[0], levels.data[0], height, width, stride);
  }
  if (!staged.IsEmpty())
    CopyPlane32f(staged.data[0], staged.steps[0], data[0], steps[0], Size());
  CopyOtherPlanes(*this, s);
}

void VxImage::LocalAutoLevelsIpp(const VxImage& src, int32_t radius, bool detail) {
  if (operands::RequireSourceFor(*this, src) == 0) return;
  // Before any view: a negative radius would widen them past the source.
  MaskSide(radius);
  // The detail blurs at sigma r run after the levels are written.
  if (detail) RequireBlurRadius(radius);
  // The result is src less r + 4 pixels on every side. A source without room for one
  // pixel of it fails as the allocation of an image of no pixels does.
  const int64_t frame = 2 * (int64_t(radius) + 4);
  const ImageSize inner{operands::CheckedInt(src.width - frame),
                        operands::CheckedInt(src.height - frame)};
  if (inner.width <= 0 || inner.height <= 0) throw NO_MEMORY_ERROR{};
  const VxImage srcInner(src, radius + 4, radius + 4);
  const operands::Shape shape = operands::ShapeAfter(*this, inner, src.planes);
  operands::RequireSize(srcInner, shape.planes, shape.size);
  // The envelopes are read before anything is written; the inner frame is read as the
  // levels are written, so it may be the destination itself but no shifted view of it.
  const operands::Source read(srcInner, shape.planes, *this, planes, true);
  const SquareMask mask(radius);

  // The morphology reads its windows from the r-pixel ring around hv, so the envelopes
  // need no border handling.
  const VxImage src0 = src.GetPlane(0);
  const VxImage hv(src0, radius, radius);
  VxImage dilated, eroded;
  dilated.DilateFrom(hv, mask.cells(), mask.side(), false);
  eroded.ErodeFrom(hv, mask.cells(), mask.side(), false);
  const double sigma = double(EnvelopeSigma(radius));
  RecursiveGaussianBlur(dilated, dilated, sigma);
  RecursiveGaussianBlur(eroded, eroded, sigma);

  VxImage maxFrame(dilated, 2, 2), minFrame(eroded, 2, 2);
  const VxImage in = read->GetPlane(0);
  const VxImage hi(maxFrame, 2, 2), lo(minFrame, 2, 2);
  VxImage factor;
  factor = hi - lo;
  factor *= -1.0f;
  factor += 1.0f;
  factor *= in;  // (1 - (max - min)) in

  AllocateIfEmpty(inner, src.planes);
  VxImage out = GetPlane(0);
  out = in - lo;
  out += factor;
  if (detail) {
    // Each frame is blurred within itself from its own unblurred values.
    maxFrame.HighPassFrom(maxFrame, float(radius));
    minFrame.HighPassFrom(minFrame, float(radius));
    // hi and lo are those frames inset by 2: they now hold the details.
    out.BlendModeOverlayIpp(out, hi);
    out.BlendModeOverlayIpp(out, lo);
  }
  CopyOtherPlanes(*this, *read);
}

void VxImage::LocalAutoLevelsTwoRadius(const VxImage& src, float radius1, float opacity1,
                                       float radius2, float opacity2) {
  if (operands::RequireSourceFor(*this, src) == 0) return;
  const operands::Shape shape = operands::ShapeAfter(*this, src.Size(), src.planes);
  operands::RequireSize(src, shape.planes, shape.size);
  // A NaN radius is not greater than 0 either: its pass is skipped. Both radii are checked
  // before the first pass writes this image.
  const bool first = radius1 > 0.0f, second = radius2 > 0.0f;
  const int32_t r1 = first ? PassRadius(radius1) : 0;
  const int32_t r2 = second ? PassRadius(radius2) : 0;
  if (!IsEmpty() && operands::NothingToWrite(*this)) return;
  // The second composition runs in place on this image; the source is read by the first
  // pass, which may take the very same planes but no shifted view of them.
  const operands::Source read(src, shape.planes, *this, planes, true);
  const VxImage& s = *read;
  AllocateLikeIfEmpty(src);
  // One plane is all each pass levels.
  VxImage pass;
  if (first) {
    pass.Create(src.width, src.height, 1);
    pass.LocalAutoLevels(s, r1, true);
    AlphaComposeFrom(pass, s, opacity1);
    CopyOtherPlanes(*this, s);
  } else {
    for (int32_t i = 0; i < planes; ++i)
      if (data[i] != s.data[i])
        CopyPlane32f(s.data[i], s.steps[i], data[i], steps[i], Size());
  }
  if (second) {
    if (pass.IsEmpty()) pass.Create(width, height, 1);
    pass.LocalAutoLevels(*this, r2, true);
    AlphaComposeFrom(pass, *this, opacity2);
  }
}
