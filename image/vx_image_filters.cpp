// Neighbourhood filters of VxImage: separable convolution, minimum and maximum, erosion and
// dilation, box means, the box-pass Gaussian and the guided filter. Each is a loop of kit
// calls over the planes; work buffers and states are held by WorkBlock so that an
// exception releases them.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "image/kernel1d.h"
#include "image/vx_image.h"

namespace {

// A kit work buffer or state for the length of one operation.
class WorkBlock {
 public:
  explicit WorkBlock(int bytes) : p_(static_cast<uint8_t*>(AllocateAlignedBytes(bytes))) {
    if (p_ == nullptr) throw NO_MEMORY_ERROR{};
  }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
  ~WorkBlock() { FreeAlignedBytes(p_); }
  uint8_t* get() const { return p_; }

 private:
  uint8_t* p_;
};

ImageSize SquareMask(int r) { return ImageSize{2 * r + 1, 2 * r + 1}; }

using MinMaxFilter = IppStatus (*)(const float*, int, float*, int, ImageSize, ImageSize,
                                   ImagePoint, uint8_t*);
using MinMaxBufferSize = IppStatus (*)(int, ImageSize, int*);

void RectFilterFrom(VxImage& dst, const VxImage& src, int r, MinMaxBufferSize sizeOf,
                    MinMaxFilter filter) {
  dst.AllocateLikeIfEmpty(src);
  const ImageSize mask = SquareMask(r);
  int bytes = 0;
  sizeOf(dst.width, mask, &bytes);
  WorkBlock buffer(bytes);
  for (int32_t i = 0; i < dst.planes; ++i)
    filter(src.data[i], src.steps[i], dst.data[i], dst.steps[i], dst.Size(), mask,
           ImagePoint{r, r}, buffer.get());
}

using MorphRun = IppStatus (*)(const float*, int, float*, int, ImageSize, BorderKind, float,
                               const MorphologyState*, uint8_t*);
using MorphNoBorder = IppStatus (*)(const float*, int, float*, int, ImageSize, const uint8_t*,
                                    ImageSize, ImagePoint);

void MorphologyFrom(VxImage& dst, const VxImage& src, const unsigned char* mask, int k,
                    bool border, MorphRun run, MorphNoBorder noBorder) {
  dst.AllocateLikeIfEmpty(src);
  const ImageSize maskSize{k, k};
  if (!border) {
    const int a = (k - 1) / 2;
    const IppStatus st = noBorder(src.data[0], src.steps[0], dst.data[0], dst.steps[0],
                                  dst.Size(), mask, maskSize, ImagePoint{a, a});
    // The no-border path takes its scratch from the kit; running out must not pass silently.
    if (st == kStsMemAllocErr) throw NO_MEMORY_ERROR{};
    return;
  }
  int stateBytes = 0, bufferBytes = 0;
  if (IppStatus st = GetMorphologySizes32f(dst.width, maskSize, &stateBytes, &bufferBytes))
    throw st;
  WorkBlock state(stateBytes);
  WorkBlock buffer(bufferBytes);
  auto* s = reinterpret_cast<MorphologyState*>(state.get());
  if (IppStatus st = InitMorphology32f(dst.width, mask, maskSize, s, buffer.get())) throw st;
  for (int32_t i = 0; i < dst.planes; ++i)
    run(src.data[i], src.steps[i], dst.data[i], dst.steps[i], dst.Size(), kBorderReplicate, 0.0f,
        s, buffer.get());
}

// One box mean of side `side` over every plane of src into dst, over dst's size.
void BoxPass(VxImage& dst, const VxImage& src, int side, BorderKind border, float value) {
  const ImageSize mask{side, side};
  int bytes = 0;
  GetBoxFilterBufferSize(dst.Size(), mask, kSampleType32f, 1, &bytes);
  WorkBlock buffer(bytes);
  for (int32_t i = 0; i < src.planes; ++i)
    BoxMeanFilter32f(src.data[i], src.steps[i], dst.data[i], dst.steps[i], dst.Size(), mask,
                     border, &value, buffer.get());
}

}  // namespace

void VxImage::ConvolveSeparable(const VxImage& src, const Kernel1D& k) {
  AllocateLikeIfEmpty(src);
  const int r = k.radius;
  // src with r replicated pixels around it, plus one spare row below.
  VxImage padded(width + 2 * r, height + 2 * r + 1, 1);
  // A source larger than this image is read over this image's size, like every other
  // filter; copying all of it would not fit the frame and leave the frame unwritten.
  const ImageSize copied{std::min(src.width, width), std::min(src.height, height)};
  for (int32_t i = 0; i < planes; ++i) {
    CopyWithReplicatedBorder32f(src.data[i], src.steps[i], copied, padded.data[0],
                                padded.steps[0], padded.Size(), r, r);
    VxImage plane = GetPlane(i);
    plane.ConvolveSeparablePadded(padded.GetInnerRoi(r), k, 0);
  }
}

void VxImage::ConvolveSeparablePadded(const VxImage& padded, const Kernel1D& k, int margin) {
  AllocateIfEmpty(ImageSize{padded.width - 2 * margin, padded.height - 2 * margin},
                  padded.planes);
  const int r = k.radius;
  const int d = margin - r;
  // May reach outside `padded` into the pixels around it, which the caller provides.
  const VxImage view(padded, d, d);
  VxImage rows(width, height + 2 * r, 1);
  const ImageSize rowRegion{width, height + 2 * r};
  for (int32_t i = 0; i < planes; ++i) {
    ippiFilterRow_32f_C1R(view.data[i] + r, view.steps[i], rows.data[0], rows.steps[0],
                          rowRegion, k.values, k.size, r);
    ippiFilterColumn_32f_C1R(rows.data[0] + std::ptrdiff_t(r) * (rows.steps[0] / 4),
                             rows.steps[0], data[i], steps[i], Size(), k.values, k.size, r);
  }
}

void VxImage::MinFilterFrom(const VxImage& src, int r) {
  RectFilterFrom(*this, src, r, GetMinFilterBufferSize32f, MinFilterReplicate32f);
}

void VxImage::MaxFilterFrom(const VxImage& src, int r) {
  RectFilterFrom(*this, src, r, GetMaxFilterBufferSize32f, MaxFilterReplicate32f);
}

void VxImage::ErodeFrom(const VxImage& src, const unsigned char* mask, int k, bool border) {
  MorphologyFrom(*this, src, mask, k, border, ErodePlaneReplicate32f, ErodeWithMask32f);
}

void VxImage::DilateFrom(const VxImage& src, const unsigned char* mask, int k, bool border) {
  MorphologyFrom(*this, src, mask, k, border, DilatePlaneReplicate32f, DilateWithMask32f);
}

void VxImage::BoxFilterFrom(const VxImage& src, int r) {
  AllocateLikeIfEmpty(src);
  BoxPass(*this, src, 2 * r + 1, kBorderReplicate, 0.0f);
}

void VxImage::BoxFilterBorderFrom(const VxImage& src, int r, int mode, float value,
                                  bool divide) {
  BorderKind border;
  switch (mode) {
    case 1:
      border = kBorderConst;
      break;
    case 2:
      border = kBorderInMem;
      break;
    case 3:
      border = kBorderReplicate;
      break;
    default:
      throw std::invalid_argument("VxImage::BoxFilterBorderFrom: border mode must be 1, 2 or 3");
  }
  AllocateLikeIfEmpty(src);
  const int side = 2 * r + 1;
  BoxPass(*this, src, side, border, value);
  if (divide)
    for (int32_t i = 0; i < planes; ++i)
      DivideConstantInPlace32f(float(side * side), data[i], steps[i], Size());
}

void VxImage::BoxGaussianBlurFrom(const VxImage& src, float sigma, int n) {
  AllocateLikeIfEmpty(src);
  const float t = (sigma * sigma) * 12.0f;
  const float wIdeal = sqrtf(t / float(n) + 1.0f);
  int wl = int(floorf(wIdeal));
  if (wl % 2 == 0) wl = wl - 1;
  const float num = ((t - float(3 * n)) - float(n * wl * wl)) - float(4 * n * wl);
  const double den = -4.0 * wl - 4.0;
  const double q = double(num) / den;
  const int m = q >= 0.0 ? int(q + 0.5) : int(q - 0.5);
  const int small = 2 * int(std::floor(wl * 0.5)) + 1;
  const int large = 2 * int(std::floor(0.5 * (wl + 2))) + 1;
  for (int pass = 0; pass < n; ++pass)
    BoxPass(*this, pass == 0 ? src : *this, pass < m ? small : large, kBorderReplicate, 0.0f);
}

void VxImage::GuidedFilterFrom(const VxImage& I, int r, float eps) {
  VxImage A, B, C;
  A.BoxFilterFrom(I, r);  // mean of I
  C = I * I;
  B.BoxFilterFrom(C, r);  // mean of I squared
  C = A * A;
  B = B - C;  // variance
  C = B + eps;
  B = B / C;  // a
  C.BoxFilterFrom(B, r);
  *this = C * I;  // mean(a) * I
  B = B * -1.0f;
  B += 1.0f;
  B *= A;  // b = (1 - a) * mean
  B.BoxFilterFrom(B, r);
  *this += B;
}
