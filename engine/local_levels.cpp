// Local auto levels: each pixel of plane 0 is stretched against the smoothed minimum p and
// maximum q of its (2r + 1)-square neighbourhood, out = in (1 - (q - p)) + (in - p), not
// clamped; the detail pass overlays the high frequencies of both envelopes as well.
//
// Plane 0 is the one levelled. Every further plane of the destination receives the same
// plane of the source (cut to the inner frame in the framed form), so a multi-plane image
// comes back with its other channels intact, in all three forms alike.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/row_kernels.h"
#include "image/vx_image.h"

namespace {

// The structuring element: a square of side 2r + 1, every cell set, anchored at its centre.
class SquareMask {
 public:
  explicit SquareMask(int32_t radius) {
    const int64_t side = 2 * int64_t(radius) + 1;
    // A negative radius has no square, and no kit operation takes more cells than an int
    // counts (46340 squared is the last square that fits).
    if (side < 1 || side > 46340) throw IppStatus(kStsMaskSizeErr);
    side_ = int(side);
    cells_.resize(size_t(side * side));
    FillBytes8u(1, cells_.data(), int(side * side));
  }
  int side() const { return side_; }
  const unsigned char* cells() const { return cells_.data(); }

 private:
  int side_ = 0;
  std::vector<uint8_t> cells_;
};

// A destination that has planes is written where it stands: it needs exactly the size the
// operation gives, and no plane that the source cannot fill.
void RequireDestination(const VxImage& dst, ImageSize size, int32_t srcPlanes, const char* op) {
  if (dst.width != size.width || dst.height != size.height || dst.planes > srcPlanes)
    throw std::invalid_argument(std::string(op) +
                                ": the destination must be empty or have the result's size and "
                                "at most the source's planes");
}

// The row kernels walk whole padded rows of every plane with one stride. Only an owned
// plane at that step is sure to own its padding (a view's row may run on into its
// parent's pixels), so any other plane goes through an owned copy.
bool OwnsRows(const VxImage& img, int32_t step) {
  return img.storage == Owned && img.steps[0] == step;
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

}  // namespace

void VxImage::LocalAutoLevels(const VxImage& src, int32_t radius, bool detail) {
  if (src.IsEmpty()) return;
  AllocateLikeIfEmpty(src);
  RequireDestination(*this, src.Size(), src.planes, "VxImage::LocalAutoLevels");
  const SquareMask mask(radius);

  const VxImage in0 = src.GetPlane(0);
  VxImage mx, mn;
  mx.DilateFrom(in0, mask.cells(), mask.side(), true);
  mn.ErodeFrom(in0, mask.cells(), mask.side(), true);
  const float sigma = EnvelopeSigma(radius);
  mx.GaussianBlurScaled(mx, sigma, 4);
  mn.GaussianBlurScaled(mn, sigma, 4);

  const int32_t step = mx.steps[0];
  const int32_t stride = step / 4;
  VxImage inCopy;
  const float* in = src.data[0];
  if (!OwnsRows(src, step)) {
    inCopy.Create(width, height, 1);
    CopyPlane32f(src.data[0], src.steps[0], inCopy.data[0], inCopy.steps[0], Size());
    in = inCopy.data[0];
  }
  VxImage staged;
  if (!OwnsRows(*this, step)) staged.Create(width, height, 1);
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
  CopyOtherPlanes(*this, src);
}

void VxImage::LocalAutoLevelsIpp(const VxImage& src, int32_t radius, bool detail) {
  if (src.IsEmpty()) return;
  // Before any view: a negative radius would widen them past the source.
  const SquareMask mask(radius);

  // The morphology reads its windows from the r-pixel ring around hv, so the envelopes
  // need no border handling; a source too small for that fails at their allocation.
  const VxImage src0 = src.GetPlane(0);
  const VxImage hv(src0, radius, radius);
  VxImage dilated, eroded;
  dilated.DilateFrom(hv, mask.cells(), mask.side(), false);
  eroded.ErodeFrom(hv, mask.cells(), mask.side(), false);
  const double sigma = double(EnvelopeSigma(radius));
  RecursiveGaussianBlur(dilated, dilated, sigma);
  RecursiveGaussianBlur(eroded, eroded, sigma);

  VxImage maxFrame(dilated, 2, 2), minFrame(eroded, 2, 2);
  const VxImage in(hv, 4, 4);
  const VxImage hi(maxFrame, 2, 2), lo(minFrame, 2, 2);
  VxImage factor;
  factor = hi - lo;
  factor *= -1.0f;
  factor += 1.0f;
  factor *= in;  // (1 - (max - min)) in

  AllocateIfEmpty(in.Size(), src.planes);
  RequireDestination(*this, in.Size(), src.planes, "VxImage::LocalAutoLevelsIpp");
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
  const VxImage srcInner(src, radius + 4, radius + 4);
  CopyOtherPlanes(*this, srcInner);
}

void VxImage::LocalAutoLevelsTwoRadius(const VxImage& src, float radius1, float opacity1,
                                       float radius2, float opacity2) {
  if (src.IsEmpty()) return;
  AllocateLikeIfEmpty(src);
  RequireDestination(*this, src.Size(), src.planes, "VxImage::LocalAutoLevelsTwoRadius");
  // One plane is all each pass levels.
  VxImage pass;
  // A NaN radius is not greater than 0 either: its pass is skipped.
  if (radius1 > 0.0f) {
    pass.Create(src.width, src.height, 1);
    pass.LocalAutoLevels(src, TruncatedRadius(radius1), true);
    AlphaComposeFrom(pass, src, opacity1);
    CopyOtherPlanes(*this, src);
  } else {
    for (int32_t i = 0; i < planes; ++i)
      if (data[i] != src.data[i])
        CopyPlane32f(src.data[i], src.steps[i], data[i], steps[i], Size());
  }
  if (radius2 > 0.0f) {
    if (pass.IsEmpty()) pass.Create(width, height, 1);
    pass.LocalAutoLevels(*this, TruncatedRadius(radius2), true);
    AlphaComposeFrom(pass, *this, opacity2);
  }
}
