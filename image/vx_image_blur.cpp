// Gaussian blurs, bilinear resizing and the unsharp mask of VxImage. Every kit state and
// work buffer is owned by a guard for the length of one call, so each is released on
// every exit, also when a status or NO_MEMORY_ERROR is thrown.
#include <algorithm>
#include <cmath>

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

// The other image of an operation must cover this one, or the kit would read or write
// outside its planes.
void RequireCovers(const VxImage& other, const VxImage& img) {
  if (other.planes < img.planes || other.width < img.width || other.height < img.height)
    throw IppStatus(kStsSizeErr);
}

}  // namespace

void VxImage::GaussianBlur(const VxImage& src, float sigma, int32_t radiusFactor, bool replicate) {
  AllocateLikeIfEmpty(src);
  if (planes == 0) return;
  RequireCovers(src, *this);
  const int kernelSize = GaussianKernelSize(sigma, radiusFactor);
  int stateSize = 0, bufferSize = 0;
  ThrowIfFailed(GetGaussianFilterSizes(Size(), kernelSize, kSampleType32f, 1, &stateSize,
                                       &bufferSize));
  KitBlock state(stateSize);
  KitBlock buffer(bufferSize);
  ThrowIfFailed(InitGaussianFilter(Size(), kernelSize, sigma,
                                   replicate ? kBorderReplicate : kBorderInMem, kSampleType32f,
                                   1, state.p, buffer.p));
  for (int32_t i = 0; i < planes; ++i)
    ThrowIfFailed(GaussianFilterBorder32f(src.data[i], src.steps[i], data[i], steps[i], Size(),
                                          0.0f, state.p, buffer.p));
}

void VxImage::GaussianBlurScaled(const VxImage& src, float sigma, int32_t radiusFactor) {
  AllocateLikeIfEmpty(src);
  int32_t m = std::min(src.width, src.height);
  int32_t factor = 1;
  // Each halving quarters the pixels to blur and halves the radius.
  while (sigma > 4.0f && m > 500) {
    sigma *= 0.5f;
    factor *= 2;
    m /= 2;
  }
  if (factor == 1) {
    GaussianBlur(src, sigma, radiusFactor, true);
    return;
  }
  VxImage reduced;
  reduced.ResizeLinearFrom(src, ImageSize{src.width / factor, src.height / factor});
  reduced.GaussianBlur(reduced, sigma, radiusFactor, true);
  ResizeLinearFrom(reduced, src.Size());
}

void VxImage::ResizeLinearFrom(const VxImage& src, ImageSize dstSize) {
  AllocateIfEmpty(dstSize, src.planes);
  if (src.planes == 0) return;
  if (planes < src.planes || width < dstSize.width || height < dstSize.height)
    throw IppStatus(kStsSizeErr);
  int stateSize = 0, initSize = 0;
  if (GetResizeSpecSize32f(src.Size(), dstSize, kInterpLinear, 0, &stateSize, &initSize) !=
      kStsNoErr)
    return;
  AlignedBlock state(stateSize);
  (void)InitLinearResize32f(src.Size(), dstSize, state.p);
  int bufferSize = 0;
  if (GetResizeBufferSize32f(state.p, dstSize, 1, &bufferSize) != kStsNoErr) return;
  AlignedBlock buffer(bufferSize);
  for (int32_t i = 0; i < src.planes; ++i)
    (void)ResizeLinearPlane32f(src.data[i], src.steps[i], data[i], steps[i], ImagePoint{0, 0},
                               dstSize, kBorderReplicate, nullptr, state.p, buffer.p);
}

void VxImage::UnsharpMaskFrom(const VxImage& src, float amountPercent, float sigma,
                              float threshold) {
  // The source is read again at the end: work from a copy when it is this image.
  if (&src == this) {
    VxImage copy;
    copy.CopyFrom(src);
    UnsharpMaskFrom(copy, amountPercent, sigma, threshold);
    return;
  }
  AllocateLikeIfEmpty(src);
  const float a = amountPercent / 100.0f;
  VxImage blur;
  blur.GaussianBlur(src, sigma, 5, true);
  // P: the positive part of src - blur, at most 1.
  VxImage positive(src - blur);
  positive.Clamp(1.0f);
  // N = 1 - clamp(1 - blur + src), in that order, on the blur itself.
  blur *= -1.0f;
  blur += 1.0f;
  blur += src;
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
  *this = src + positive;
  Clamp(1.0f);
  *this *= mask;
  mask *= -1.0f;
  mask += 1.0f;
  mask *= src;
  *this += mask;
}
