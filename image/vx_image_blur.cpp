// Gaussian blurs, bilinear resizing and the unsharp mask of VxImage. Every kit state and
// work buffer is owned by a guard for the length of one call, so each is released on
// every exit, also when a status or NO_MEMORY_ERROR is thrown.
#include <algorithm>
#include <cmath>

#include "image/vx_image.h"

namespace {

// A KitMalloc block released when the call ends.
struct KitBlock {
  void* p;
  explicit KitBlock(int bytes) : p(KitMalloc(bytes)) {
    if (p == nullptr) throw NO_MEMORY_ERROR{};
  }
  ~KitBlock() { KitFree(p); }
  KitBlock(const KitBlock&) = delete;
  KitBlock& operator=(const KitBlock&) = delete;
};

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
  int specSize = 0, bufferSize = 0;
  ThrowIfFailed(GetGaussianFilterSizes(Size(), kernelSize, kSampleType32f, 1, &specSize,
                                       &bufferSize));
  KitBlock spec(specSize);
  KitBlock buffer(bufferSize);
  ThrowIfFailed(InitGaussianFilter(Size(), kernelSize, sigma,
                                   replicate ? kBorderReplicate : kBorderInMem, kSampleType32f,
                                   1, spec.p, buffer.p));
  for (int32_t i = 0; i < planes; ++i)
    ThrowIfFailed(GaussianFilterBorder32f(src.data[i], src.steps[i], data[i], steps[i], Size(),
                                          0.0f, spec.p, buffer.p));
}
