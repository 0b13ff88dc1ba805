// Neighbourhood filters of VxImage: separable convolution, minimum and maximum, erosion and
// dilation, box means, the box-pass Gaussian and the guided filter. Each is a loop of kit
// calls over the planes; work buffers and states are held by WorkBlock so that an
// exception releases them.
//
// Every filter settles its operands (image/operands.h) before it allocates or writes a
// pixel; a window that cannot be (a negative radius, a side past int) is
// IppStatus(kStsMaskSizeErr), and a kit status other than success is thrown as it is. The
// paths that read pixels around the region from memory take them from a view's parent: an
// owned or wrapped source has none there and is refused.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "image/kernel1d.h"
#include "image/operands.h"
#include "image/vx_image.h"

namespace {

using operands::NothingToWrite;
using operands::RequireCovers;
using operands::RequireSourceForEveryPlane;
using operands::RequireSourceFor;
using operands::Source;
using operands::ThrowIfFailed;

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

// 2r + 1, the side of a square window of radius r.
int SquareSide(int r) {
  if (r < 0 || r > (INT32_MAX - 1) / 2) throw IppStatus(kStsMaskSizeErr);
  return 2 * r + 1;
}

void RequireKernel(const Kernel1D& k) {
  if (k.radius < 0 || int64_t(k.size) != 2 * int64_t(k.radius) + 1)
    throw IppStatus(kStsKernelSizeErr);
  if (k.values == nullptr) throw IppStatus(kStsNullPtrErr);
}

// The box loops run over the source's planes: a destination with planes needs them all.
// Returns the planes the loop runs over, 0 when both images are empty.
int32_t RequireDestinationForEveryPlane(const VxImage& dst, const VxImage& src) {
  RequireSourceFor(dst, src);
  if (!dst.IsEmpty() && dst.planes < src.planes) operands::Refuse(kStsSizeErr);
  return src.planes;
}

using MinMaxFilter = IppStatus (*)(const float*, int, float*, int, ImageSize, ImageSize,
                                   ImagePoint, uint8_t*);
using MinMaxBufferSize = IppStatus (*)(int, ImageSize, int*);

void RectFilterFrom(VxImage& dst, const VxImage& src, int r, MinMaxBufferSize sizeOf,
                    MinMaxFilter filter) {
  SquareSide(r);
  RequireSourceForEveryPlane(dst, src);
  dst.AllocateLikeIfEmpty(src);
  if (NothingToWrite(dst)) return;
  // With replicated edges a window reaching past the image's extent sees nothing more than
  // the whole reach: the kit gets the window cut there, and so a buffer for this image.
  const int rx = std::min(r, dst.width - 1), ry = std::min(r, dst.height - 1);
  const ImageSize mask{2 * rx + 1, 2 * ry + 1};
  int bytes = 0;
  ThrowIfFailed(sizeOf(dst.width, mask, &bytes));
  WorkBlock buffer(bytes);
  // The kit reads rows after it has written others: the source must lie apart.
  const Source in(src, dst.planes, dst, dst.planes, false);
  for (int32_t i = 0; i < dst.planes; ++i)
    ThrowIfFailed(filter(in->data[i], in->steps[i], dst.data[i], dst.steps[i], dst.Size(), mask,
                         ImagePoint{rx, ry}, buffer.get()));
}

using MorphRun = IppStatus (*)(const float*, int, float*, int, ImageSize, BorderKind, float,
                               const MorphologyState*, uint8_t*);
using MorphNoBorder = IppStatus (*)(const float*, int, float*, int, ImageSize, const uint8_t*,
                                    ImageSize, ImagePoint);

void MorphologyFrom(VxImage& dst, const VxImage& src, const unsigned char* mask, int k,
                    bool border, MorphRun run, MorphNoBorder noBorder) {
  if (k < 1) throw IppStatus(kStsMaskSizeErr);
  if (mask == nullptr) throw IppStatus(kStsNullPtrErr);
  const ImageSize maskSize{k, k};
  if (!border) {
    // Plane 0 only; the window reads a pixels before the region and k - 1 - a after it.
    const int a = (k - 1) / 2;
    if (RequireSourceFor(dst, src) == 0) return;
    operands::RequireFrame(src, operands::ShapeAfter(dst, src.Size(), src.planes).size, a,
                           k - 1 - a);
    dst.AllocateLikeIfEmpty(src);
    if (NothingToWrite(dst)) return;
    const Source in(src, 1, dst, 1, false, a, k - 1 - a);
    ThrowIfFailed(noBorder(in->data[0], in->steps[0], dst.data[0], dst.steps[0], dst.Size(), mask,
                           maskSize, ImagePoint{a, a}));
    return;
  }
  RequireSourceForEveryPlane(dst, src);
  dst.AllocateLikeIfEmpty(src);
  if (NothingToWrite(dst)) return;
  int stateBytes = 0, bufferBytes = 0;
  if (IppStatus st = GetMorphologySizes32f(dst.width, maskSize, &stateBytes, &bufferBytes))
    throw st;
  WorkBlock state(stateBytes);
  WorkBlock buffer(bufferBytes);
  auto* s = reinterpret_cast<MorphologyState*>(state.get());
  if (IppStatus st = InitMorphology32f(dst.width, mask, maskSize, s, buffer.get())) throw st;
  const Source in(src, dst.planes, dst, dst.planes, false);
  for (int32_t i = 0; i < dst.planes; ++i)
    ThrowIfFailed(run(in->data[i], in->steps[i], dst.data[i], dst.steps[i], dst.Size(),
                      kBorderReplicate, 0.0f, s, buffer.get()));
}

// One box mean of side `side` over the first `planes` planes of src into dst, over dst's
// size.
void BoxPass(VxImage& dst, const VxImage& src, int32_t planes, int side, BorderKind border,
             float value) {
  const ImageSize mask{side, side};
  int bytes = 0;
  ThrowIfFailed(GetBoxFilterBufferSize(dst.Size(), mask, kSampleType32f, 1, &bytes));
  WorkBlock buffer(bytes);
  for (int32_t i = 0; i < planes; ++i)
    ThrowIfFailed(BoxMeanFilter32f(src.data[i], src.steps[i], dst.data[i], dst.steps[i],
                                   dst.Size(), mask, border, &value, buffer.get()));
}

// The box sides of the box-pass Gaussian: m passes of `small`, then the rest of `large`.
struct BoxPasses {
  int small, large, m;
};

// A float of an exact integer product, however large it is.
float ProductAsFloat(__int128 p) { return float(p); }

BoxPasses PlanBoxPasses(float sigma, int n) {
  if (n < 1 || !std::isfinite(sigma)) throw IppStatus(kStsBadArgErr);
  const float t = (sigma * sigma) * 12.0f;
  const float wIdeal = sqrtf(t / float(n) + 1.0f);
  // The wider side, wl + 2, must still be an int.
  if (!(wIdeal < 2147483648.0f)) throw IppStatus(kStsMaskSizeErr);
  int wl = int(floorf(wIdeal));
  if (wl % 2 == 0) wl = wl - 1;
  const __int128 n128 = n;
  const float num = ((t - ProductAsFloat(3 * n128)) - ProductAsFloat(n128 * wl * wl)) -
                    ProductAsFloat(4 * n128 * wl);
  const double den = -4.0 * wl - 4.0;
  // Below 0 or above n every pass takes the one side; clamped there the count converts.
  const double q = std::clamp(double(num) / den, -1.0, double(n) + 1.0);
  const int m = q >= 0.0 ? int(q + 0.5) : int(q - 0.5);
  const int small = 2 * int(std::floor(wl * 0.5)) + 1;
  const int large = 2 * int(std::floor(0.5 * (wl + 2))) + 1;
  return BoxPasses{small, large, m};
}

}  // namespace

void VxImage::ConvolveSeparable(const VxImage& src, const Kernel1D& k) {
  RequireKernel(k);
  const operands::Shape out = RequireSourceForEveryPlane(*this, src);
  const int r = k.radius;
  // src with r replicated pixels around it, plus one spare row below.
  const int32_t paddedWidth =
      operands::CheckedInt(int64_t(out.size.width) + 2 * int64_t(r), kStsKernelSizeErr);
  const int32_t paddedHeight =
      operands::CheckedInt(int64_t(out.size.height) + 2 * int64_t(r) + 1, kStsKernelSizeErr);
  AllocateLikeIfEmpty(src);
  if (NothingToWrite(*this)) return;
  // Each plane is copied out before its result is written, so only other overlaps need a copy.
  const Source in(src, planes, *this, planes, true);
  VxImage padded(paddedWidth, paddedHeight, 1);
  // A source larger than this image is read over this image's size, like every other
  // filter; copying all of it would not fit the frame and leave the frame unwritten.
  for (int32_t i = 0; i < planes; ++i) {
    ThrowIfFailed(CopyWithReplicatedBorder32f(in->data[i], in->steps[i], Size(), padded.data[0],
                                              padded.steps[0], padded.Size(), r, r));
    VxImage plane = GetPlane(i);
    plane.ConvolveSeparablePadded(padded.GetInnerRoi(r), k, 0);
  }
}

void VxImage::ConvolveSeparablePadded(const VxImage& padded, const Kernel1D& k, int margin) {
  RequireKernel(k);
  if (margin < 0) operands::Refuse(kStsSizeErr);
  operands::RequireShape(padded);
  if (padded.IsEmpty()) {
    RequireSourceFor(*this, padded);  // refuses an empty source for an image with planes
    return;
  }
  const ImageSize inner{operands::CheckedInt(int64_t(padded.width) - 2 * int64_t(margin)),
                        operands::CheckedInt(int64_t(padded.height) - 2 * int64_t(margin))};
  if (inner.width <= 0 || inner.height <= 0) operands::Refuse(kStsSizeErr);
  const operands::Shape out = operands::ShapeAfter(*this, inner, padded.planes);
  const VxImage interior(padded, margin, margin);
  RequireCovers(interior, out.planes, out.size);
  const int r = k.radius;
  // With a margin below the radius the rows and columns read reach r - margin pixels past
  // padded on every side.
  if (r > margin)
    operands::RequireFrame(padded,
                           ImageSize{out.size.width + 2 * margin, out.size.height + 2 * margin},
                           r - margin, r - margin);
  const ImageSize rowRegion{
      out.size.width,
      operands::CheckedInt(int64_t(out.size.height) + 2 * int64_t(r), kStsKernelSizeErr)};
  AllocateIfEmpty(inner, padded.planes);
  if (NothingToWrite(*this)) return;
  // A plane is read whole into the row pass before it is written, so only other overlaps
  // need a copy. The pixels r around the region are read too.
  const Source in(interior, planes, *this, planes, true, r, r);
  VxImage rows(rowRegion, 1);
  for (int32_t i = 0; i < planes; ++i) {
    // Column 0 of the region, r rows up: may lie outside `padded`, in the frame around it.
    const float* first = in->data[i] - std::ptrdiff_t(r) * (in->steps[i] / 4);
    ThrowIfFailed(ippiFilterRow_32f_C1R(first, in->steps[i], rows.data[0], rows.steps[0],
                                        rowRegion, k.values, k.size, r));
    ThrowIfFailed(ippiFilterColumn_32f_C1R(rows.data[0] + std::ptrdiff_t(r) * (rows.steps[0] / 4),
                                           rows.steps[0], data[i], steps[i], Size(), k.values,
                                           k.size, r));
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
  const int side = SquareSide(r);
  const int32_t n = RequireDestinationForEveryPlane(*this, src);
  AllocateLikeIfEmpty(src);
  if (NothingToWrite(*this)) return;
  // The kit's box mean takes a plane as its own source.
  const Source in(src, n, *this, n, true);
  BoxPass(*this, *in, n, side, kBorderReplicate, 0.0f);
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
  const int side = SquareSide(r);
  const int32_t n = RequireDestinationForEveryPlane(*this, src);
  if (n == 0) return;
  const int frame = border == kBorderInMem ? r : 0;
  operands::RequireFrame(src, operands::ShapeAfter(*this, src.Size(), n).size, frame, frame);
  AllocateLikeIfEmpty(src);
  if (NothingToWrite(*this)) return;
  const Source in(src, n, *this, n, true, frame, frame);
  BoxPass(*this, *in, n, side, border, value);
  // Only the planes the box wrote: any further plane of this keeps its pixels.
  if (divide)
    for (int32_t i = 0; i < n; ++i)
      ThrowIfFailed(
          DivideConstantInPlace32f(float(int64_t(side) * side), data[i], steps[i], Size()));
}

void VxImage::BoxGaussianBlurFrom(const VxImage& src, float sigma, int n) {
  const BoxPasses plan = PlanBoxPasses(sigma, n);
  const int32_t count = RequireDestinationForEveryPlane(*this, src);
  AllocateLikeIfEmpty(src);
  if (NothingToWrite(*this)) return;
  const Source in(src, count, *this, count, true);
  // The later passes filter in place the planes the first one wrote, and no others.
  for (int pass = 0; pass < n; ++pass)
    BoxPass(*this, pass == 0 ? *in : *this, count, pass < plan.m ? plan.small : plan.large,
            kBorderReplicate, 0.0f);
}

void VxImage::GuidedFilterFrom(const VxImage& I, int r, float eps) {
  SquareSide(r);
  RequireSourceForEveryPlane(*this, I);
  if (I.IsEmpty()) return;
  // I is read again after this image is first written, and over all of its size: one that
  // shares memory other than plane for plane is read from a whole copy.
  const Source guide(I, I.planes, I.Size(), *this, planes, true);
  const VxImage& in = *guide;
  VxImage A, B, C;
  A.BoxFilterFrom(in, r);  // mean of I
  C = in * in;
  B.BoxFilterFrom(C, r);  // mean of I squared
  C = A * A;
  B = B - C;  // variance
  C = B + eps;
  B = B / C;  // a
  C.BoxFilterFrom(B, r);
  *this = C * in;  // mean(a) * I
  B = B * -1.0f;
  B += 1.0f;
  B *= A;  // b = (1 - a) * mean
  B.BoxFilterFrom(B, r);
  *this += B;
}
