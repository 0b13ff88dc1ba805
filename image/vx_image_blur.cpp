// Gaussian blurs, bilinear resizing and the unsharp mask of VxImage. Every kit state and
// work buffer is owned by a guard for the length of one call, so each is released on
// every exit, also when a status or NO_MEMORY_ERROR is thrown.
#include <algorithm>
#include <cmath>

#include "image/operands.h"
#include "image/vx_image.h"

namespace {

// A kit block released when the call ends; NO_MEMORY_ERROR when it cannot be had.
template <void* (*Allocate)(int), void (*Free)(void*)>
struct Block {
  void* p;
  explicit Block(int bytes) : p(Allocate(bytes)) {
    if (p == nullptr) throw NO_MEMORY_ERROR{};
  }
  ~Block() { Free(p); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
};
using KitBlock = Block<KitMalloc, KitFree>;
using AlignedBlock = Block<AllocateAlignedBytes, FreeAlignedBytes>;

void ThrowIfFailed(IppStatus st) {
  if (st != kStsNoErr) throw st;
}

// 2 ceil(radiusFactor sigma) + 1 in single precision, or 0 (a size the kit refuses) when
// the radius is NaN or does not fit an int: a script can pass any sigma.
int GaussianKernelSize(float sigma, int32_t radiusFactor) {
  const float r = std::ceil(float(radiusFactor) * sigma);
  if (!(std::fabs(r) < 1073741824.0f)) return 0;
  return 2 * int(r) + 1;
}

}  // namespace

void VxImage::GaussianBlur(const VxImage& src, float sigma, int32_t radiusFactor, bool replicate) {
  // Every plane of this is blurred from the same plane of src, over this image's size.
  const operands::Shape out = operands::RequireSourceForEveryPlane(*this, src);
  if (out.planes == 0) return;
  const int kernelSize = GaussianKernelSize(sigma, radiusFactor);
  // A border in memory is the r pixels around the region.
  const int frame = replicate || kernelSize < 3 ? 0 : (kernelSize - 1) / 2;
  operands::RequireFrame(src, out.size, frame, frame);
  int stateSize = 0, bufferSize = 0;
  ThrowIfFailed(GetGaussianFilterSizes(out.size, kernelSize, kSampleType32f, 1, &stateSize,
                                       &bufferSize));
  KitBlock state(stateSize);
  KitBlock buffer(bufferSize);
  ThrowIfFailed(InitGaussianFilter(out.size, kernelSize, sigma,
                                   replicate ? kBorderReplicate : kBorderInMem, kSampleType32f,
                                   1, state.p, buffer.p));
  AllocateLikeIfEmpty(src);
  // The kit blurs a plane into itself; any other overlap, the frame included, reads a copy.
  const operands::Source in(src, planes, *this, planes, true, frame, frame);
  for (int32_t i = 0; i < planes; ++i)
    ThrowIfFailed(GaussianFilterBorder32f(in->data[i], in->steps[i], data[i], steps[i], Size(),
                                          0.0f, state.p, buffer.p));
}

void VxImage::GaussianBlurScaled(const VxImage& src, float sigma, int32_t radiusFactor) {
  // Both paths read what the full-size blur reads: this image's planes over its size, the
  // top-left region of a larger src.
  const operands::Shape out = operands::RequireSourceForEveryPlane(*this, src);
  if (out.planes == 0) return;
  const VxImage from =
      operands::LeadingPlanes(src.GetRoi(0, 0, out.size.width, out.size.height), out.planes);
  int32_t m = std::min(from.width, from.height);
  int32_t factor = 1;
  // Each halving quarters the pixels to blur and halves the radius.
  while (sigma > 4.0f && m > 500) {
    sigma *= 0.5f;
    factor *= 2;
    m /= 2;
  }
  if (factor == 1) {
    GaussianBlur(from, sigma, radiusFactor, true);
    return;
  }
  // The reduced copy is the only source the last resize reads: this may be src.
  VxImage reduced;
  reduced.ResizeLinearFrom(from, ImageSize{from.width / factor, from.height / factor});
  reduced.GaussianBlur(reduced, sigma, radiusFactor, true);
  ResizeLinearFrom(reduced, from.Size());
}

void VxImage::ResizeLinearFrom(const VxImage& src, ImageSize dstSize) {
  operands::RequireShape(src);
  if (dstSize.width < 0 || dstSize.height < 0) operands::Refuse(kStsSizeErr);
  // Every plane of src is resized into the same plane of this, over dstSize.
  const operands::Shape out = operands::ShapeAfter(*this, dstSize, src.planes);
  if (src.IsEmpty()) {
    if (!IsEmpty()) operands::Refuse(kStsSizeErr);
    return;
  }
  if (out.planes < src.planes || out.size.width < dstSize.width ||
      out.size.height < dstSize.height)
    operands::Refuse(kStsSizeErr);
  const bool nothingToWrite = dstSize.width == 0 || dstSize.height == 0;
  // A source without pixels has nothing to resize into a region that has some.
  if (!nothingToWrite && (src.width == 0 || src.height == 0)) operands::Refuse(kStsSizeErr);
  AllocateIfEmpty(dstSize, src.planes);
  if (nothingToWrite) return;
  int stateSize = 0, initSize = 0;
  operands::ThrowIfFailed(
      GetResizeSpecSize32f(src.Size(), dstSize, kInterpLinear, 0, &stateSize, &initSize));
  AlignedBlock state(stateSize);
  operands::ThrowIfFailed(InitLinearResize32f(src.Size(), dstSize, state.p));
  int bufferSize = 0;
  operands::ThrowIfFailed(GetResizeBufferSize32f(state.p, dstSize, 1, &bufferSize));
  AlignedBlock buffer(bufferSize);
  // A resized pixel reads source pixels far from its own: any shared pixel, even plane i
  // in plane i, is read from a copy.
  const VxImage target = GetRoi(0, 0, dstSize.width, dstSize.height);
  const operands::Source in(src, src.planes, src.Size(), target, src.planes, false);
  for (int32_t i = 0; i < src.planes; ++i)
    operands::ThrowIfFailed(ResizeLinearPlane32f(in->data[i], in->steps[i], data[i], steps[i],
                                                 ImagePoint{0, 0}, dstSize, kBorderReplicate,
                                                 nullptr, state.p, buffer.p));
}

void VxImage::UnsharpMaskFrom(const VxImage& src, float amountPercent, float sigma,
                              float threshold) {
  // The planes both have; a further plane of this keeps its pixels.
  const int32_t n = operands::RequireSourceFor(*this, src);
  if (n == 0) return;
  // The source is read again after this image is written: any shared pixel reads a copy.
  const operands::Source in(src, src.planes, src.Size(), *this, planes, false);
  const VxImage& s = *in;
  const float a = amountPercent / 100.0f;
  VxImage blur;
  blur.GaussianBlur(s, sigma, 5, true);
  // P: the positive part of src - blur, at most 1.
  VxImage positive(s - blur);
  positive.Clamp(1.0f);
  // N = 1 - clamp(1 - blur + src), in that order, on the blur itself.
  blur *= -1.0f;
  blur += 1.0f;
  blur += s;
  blur.Clamp(1.0f);
  blur *= -1.0f;
  blur += 1.0f;
  // T: 1 above the threshold, 0 below, P itself at it; a pixel passes only in every channel.
  VxImage mask;
  mask.ThresholdFrom(positive, threshold, 0.0f, threshold, 1.0f);
  if (mask.planes > 1) {
    VxImage first = mask.GetPlane(0);
    for (int32_t i = 1; i < mask.planes; ++i) first *= mask.GetPlane(i);
    for (int32_t i = 1; i < mask.planes; ++i) {
      VxImage plane = mask.GetPlane(i);
      plane.CopyFrom(first);
    }
  }
  mask.GaussianBlur(mask, sigma, 5, true);
  positive -= blur;
  positive *= a;
  AllocateLikeIfEmpty(s);
  VxImage view;
  VxImage& r = operands::LeadingPlanes(*this, n, view);
  r = s + positive;
  r.Clamp(1.0f);
  r *= mask;
  mask *= -1.0f;
  mask += 1.0f;
  mask *= s;
  r += mask;
}
