// Blends and compositions of two images: the overlay in three forms, linear light, the
// constant-alpha composition and the tonal-range blend. Apart from the row-kernel overlay,
// every form is a chain of whole-plane kit passes, in a fixed order so the forms that
// should agree do so bit for bit.
//
// Operands are checked before anything is allocated or written: a plane count or size the
// passes cannot serve, or a destination sharing pixels with an operand it overwrites
// before reading, is refused with std::invalid_argument instead of reading past a plane.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "image/row_kernels.h"
#include "image/vx_image.h"

namespace {

[[noreturn]] void Refuse(const char* operation, const char* why) {
  throw std::invalid_argument(std::string("VxImage::") + operation + ": " + why);
}

void NeedPlanes(const VxImage& img, const char* operation, const char* role) {
  if (img.planes < 1 || img.data == nullptr)
    Refuse(operation, (std::string(role) + " has no planes").c_str());
}

void NeedSize(const VxImage& img, ImageSize size, const char* operation, const char* role) {
  if (img.width != size.width || img.height != size.height)
    Refuse(operation, (std::string(role) + " differs in size from the destination").c_str());
}

// The rows of one plane as byte intervals: row y covers [first + y*step, first + y*step
// + length). A negative step is turned round so the rows run upwards from first.
struct PlaneRows {
  uintptr_t first;
  int64_t step;
  int64_t rows;
  int64_t length;
};

PlaneRows RowsOf(const VxImage& img, int32_t i) {
  PlaneRows r{reinterpret_cast<uintptr_t>(img.data[i]), img.steps[i], img.height,
              int64_t(img.width) * int64_t(sizeof(float))};
  if (img.width < 1 || img.height < 1) r.rows = 0;
  if (r.rows < 2) r.step = 0;
  if (r.step < 0) {
    r.first += uintptr_t(r.step * (r.rows - 1));
    r.step = -r.step;
  }
  return r;
}

// True when some row of a and some row of b have a byte in common; with float-aligned
// planes and steps that is exactly a pixel of both. The whole spans are compared first:
// planes that lie apart are settled without looking at rows, and planes whose spans meet
// lie within one span of each other, which keeps the signed offsets below small.
bool RowsMeet(const PlaneRows& a, const PlaneRows& b) {
  if (a.rows == 0 || b.rows == 0) return false;
  const uintptr_t aEnd = a.first + uintptr_t(a.step * (a.rows - 1) + a.length);
  const uintptr_t bEnd = b.first + uintptr_t(b.step * (b.rows - 1) + b.length);
  if (!(a.first < bEnd && b.first < aEnd)) return false;
  // Walk the plane with fewer rows; each of its rows needs one division, not a row loop.
  if (a.rows > b.rows) return RowsMeet(b, a);
  const int64_t d = int64_t(b.first - a.first);
  for (int64_t y = 0; y < a.rows; ++y) {
    // Row y2 of b meets row y of a when y2*b.step lies in the open interval (lo, hi).
    const int64_t lo = y * a.step - b.length - d;
    const int64_t hi = y * a.step + a.length - d;
    int64_t y2 = 0;
    if (lo >= 0) {
      if (b.step == 0) continue;
      y2 = lo / b.step + 1;
    }
    if (y2 < b.rows && y2 * b.step < hi) return true;
  }
  return false;
}

// True when a pixel of any plane of a is also a pixel of any plane of b: the same image,
// overlapping views of one image, or one of its planes. Regions that only share a span
// (side by side, interleaved rows) are apart.
bool SharesPixels(const VxImage& a, const VxImage& b) {
  for (int32_t i = 0; i < a.planes; ++i)
    for (int32_t j = 0; j < b.planes; ++j)
      if (RowsMeet(RowsOf(a, i), RowsOf(b, j))) return true;
  return false;
}

// Size and plane count the destination will have after the empty-destination rule.
struct Shape {
  ImageSize size;
  int32_t planes;
};

Shape ShapeAfterAllocation(const VxImage& dst, const VxImage& like) {
  return dst.IsEmpty() ? Shape{like.Size(), like.planes} : Shape{dst.Size(), dst.planes};
}

// The whole-image overlays: blend with the destination's count, base with that count or
// one plane, both of the destination's size.
void CheckWholeImageOverlay(const VxImage& dst, const VxImage& base, const VxImage& blend,
                            const char* operation) {
  NeedPlanes(base, operation, "the base");
  NeedPlanes(blend, operation, "the blend");
  const Shape out = ShapeAfterAllocation(dst, base);
  NeedSize(base, out.size, operation, "the base");
  NeedSize(blend, out.size, operation, "the blend");
  if (blend.planes != out.planes)
    Refuse(operation, "the blend needs the destination's plane count");
  if (base.planes != out.planes && base.planes != 1)
    Refuse(operation, "the base needs the destination's plane count or one plane");
}

// The row kernel reads and writes whole groups of four floats with one stride for every
// plane and aligned stores: owned planes of one row step guarantee both.
bool RowKernelReady(const VxImage& img, int32_t step) {
  return img.storage == Owned && img.steps[0] == step;
}

}  // namespace

// ---------------------------------------------------------------- overlay

void VxImage::BlendModeOverlay(const VxImage& base, const VxImage& blend) {
  const char* op = "BlendModeOverlay";
  NeedPlanes(base, op, "the base");
  NeedPlanes(blend, op, "the blend");
  const Shape out = ShapeAfterAllocation(*this, base);
  NeedSize(base, out.size, op, "the base");
  NeedSize(blend, out.size, op, "the blend");
  AllocateLikeIfEmpty(base);

  const int32_t step = steps[0];
  if (RowKernelReady(*this, step) && RowKernelReady(base, step) &&
      RowKernelReady(blend, step)) {
    BlendModeOverlayVx(data[0], blend.data[0], base.data[0], height, width, step / 4);
    return;
  }
  // Views and wrapped buffers may lack the padding or the common step: run the kernel on
  // owned copies of plane 0 and copy the result back. Pixel by pixel, so any aliasing holds.
  VxImage a(width, height, 1), b(width, height, 1);
  (void)CopyPlane32f(base.data[0], base.steps[0], a.data[0], a.steps[0], Size());
  (void)CopyPlane32f(blend.data[0], blend.steps[0], b.data[0], b.steps[0], Size());
  BlendModeOverlayVx(b.data[0], b.data[0], a.data[0], height, width, a.steps[0] / 4);
  (void)CopyPlane32f(b.data[0], b.steps[0], data[0], steps[0], Size());
}

void VxImage::BlendModeOverlayIpp(const VxImage& base, const VxImage& blend) {
  const char* op = "BlendModeOverlayIpp";
  CheckWholeImageOverlay(*this, base, blend, op);
  if (!IsEmpty() && SharesPixels(*this, blend))
    Refuse(op, "the destination must not share pixels with the blend");
  AllocateLikeIfEmpty(base);

  // The base may be this image: work from a copy.
  VxImage a;
  a.CopyFrom(base);
  // Multiply branch: 2ab.
  for (int32_t i = 0; i < planes; ++i)
    (void)ippiMulC_32f_C1R(blend.data[i], blend.steps[i], 2.0f, data[i], steps[i], Size());
  *this *= a;
  // Screen branch: 1 - 2(1 - b)(1 - a).
  VxImage nb(blend * -1.0f);
  VxImage na(a * -1.0f);
  nb += 1.0f;
  na += 1.0f;
  nb *= na;
  nb *= 2.0f;
  nb *= -1.0f;
  nb += 1.0f;
  // Weight of the screen branch: 0 below 0.5, 1 above, 0.5 at 0.5.
  na.ThresholdFrom(a, 0.5f, 0.0f, 0.5f, 1.0f);
  nb *= na;
  na *= -1.0f;
  na += 1.0f;
  *this *= na;
  *this += nb;
}

void VxImage::BlendModeOverlayPair(const ImagePair& pair) {
  const char* op = "BlendModeOverlayPair";
  if (pair.base == nullptr || pair.blend == nullptr) Refuse(op, "the pair has a null image");
  const VxImage& a = *pair.base;
  const VxImage& b = *pair.blend;
  CheckWholeImageOverlay(*this, a, b, op);
  if (!IsEmpty() && (SharesPixels(*this, a) || SharesPixels(*this, b)))
    Refuse(op, "the destination must not share pixels with either image of the pair");
  AllocateLikeIfEmpty(a);

  // Multiply branch: 2ab.
  for (int32_t i = 0; i < planes; ++i)
    (void)ippiMulC_32f_C1R(b.data[i], b.steps[i], 2.0f, data[i], steps[i], Size());
  *this *= a;
  // Screen branch: 1 - 2(1 - b)(1 - a).
  VxImage x(b * -1.0f);
  VxImage y(a * -1.0f);
  x += 1.0f;
  y += 1.0f;
  x *= y;
  x *= 2.0f;
  x *= -1.0f;
  x += 1.0f;
  // Weight of the multiply branch: 1 below 0.5, 0 above, 0.5 at 0.5.
  VxImage m;
  m.ThresholdFrom(a, 0.5f, 1.0f, 0.5f, 0.0f);
  *this *= m;
  m *= -1.0f;
  m += 1.0f;
  x *= m;
  *this += x;
}

// ---------------------------------------------------------------- linear light

void VxImage::BlendModeLinearLight(const BlendArgs& args) {
  const char* op = "BlendModeLinearLight";
  if (args.base == nullptr || args.blend == nullptr) Refuse(op, "the arguments have a null image");
  const VxImage& b = *args.blend;
  const VxImage& a = *args.base;
  const float x = args.opacity;
  NeedPlanes(b, op, "the blend");
  NeedPlanes(a, op, "the base");
  const Shape out = ShapeAfterAllocation(*this, b);
  NeedSize(b, out.size, op, "the blend");
  NeedSize(a, out.size, op, "the base");
  if (a.planes != out.planes || b.planes != out.planes)
    Refuse(op, "the destination, the blend and the base need one plane count");
  if (!IsEmpty() && SharesPixels(*this, a))
    Refuse(op, "the destination must not share pixels with the base");
  AllocateLikeIfEmpty(b);

  for (int32_t i = 0; i < planes; ++i)
    (void)ippiMulC_32f_C1R(b.data[i], b.steps[i], 2.0f, data[i], steps[i], Size());
  *this += a;
  *this -= 1.0f;
  *this *= x;
  const VxImage t(a * (1.0f - x));
  *this += t;
}

// ---------------------------------------------------------------- alpha composition

void VxImage::AlphaComposeFrom(const VxImage& p, const VxImage& q, float alpha) {
  const char* op = "AlphaComposeFrom";
  NeedPlanes(*this, op, "the destination");
  NeedPlanes(p, op, "p");
  NeedPlanes(q, op, "q");
  NeedSize(p, Size(), op, "p");
  NeedSize(q, Size(), op, "q");
  (void)AlphaCompositeConstant32f(p.data[0], p.steps[0], alpha, q.data[0], q.steps[0], 1.0f,
                                  data[0], steps[0], Size(), kAlphaOver);
}

void VxImage::AlphaCompose(const VxImage& q, float alpha) { AlphaComposeFrom(*this, q, alpha); }

// ---------------------------------------------------------------- tonal range

void VxImage::TonalRangeBlendFrom(const VxImage& src, const VxImage& other, float shadows,
                                  float midtones, float highlights) {
  const char* op = "TonalRangeBlendFrom";
  NeedPlanes(src, op, "the source");
  NeedPlanes(other, op, "the other image");
  const Shape out = ShapeAfterAllocation(*this, src);
  NeedSize(src, out.size, op, "the source");
  NeedSize(other, out.size, op, "the other image");
  if (out.planes != src.planes) Refuse(op, "the destination needs the source's plane count");
  if (other.planes != 1 && other.planes != out.planes)
    Refuse(op, "the other image needs one plane or the destination's plane count");
  if (!IsEmpty() && SharesPixels(*this, src))
    Refuse(op, "the destination must not share pixels with the source");

  // The other image may be this one.
  VxImage o;
  o.CopyFrom(other);
  AllocateLikeIfEmpty(src);

  // Luma: Rec. 601 of a three-plane source, otherwise plane 0 as it stands.
  VxImage y;
  if (src.planes == 3) {
    const VxImage r = src.GetPlane(0), g = src.GetPlane(1), b = src.GetPlane(2);
    y = r * 0.299f;
    VxImage t(g * 0.587f);
    y += t;
    t = b * 0.114f;
    y += t;
  } else {
    y.CopyFrom(src);
  }

  // Shadow weight S = max(1 - 2Y, 0) in plane 0 of this, highlight weight H = max(2Y - 1, 0).
  VxImage p = GetPlane(0);
  p = y * 2.0f;
  VxImage h;
  h.CopyFrom(p);
  p *= -1.0f;
  p += 1.0f;
  p.ClampBelowFrom(p, 0.0f);
  h -= 1.0f;
  h.ClampBelowFrom(h, 0.0f);
  // midtones (1 - S - H)
  VxImage mid(p + h);
  mid -= 1.0f;
  mid *= -midtones;
  // M = clamp(shadows S + highlights H + midtones (1 - S - H), 0, 1)
  p = p * shadows;
  const VxImage th(h * highlights);
  p += th;
  p += mid;
  (void)ThresholdBothInPlace32f(p.data[0], p.steps[0], p.Size(), 0.0f, 0.0f, 1.0f, 1.0f);
  // One mask for every plane, computed once.
  for (int32_t i = 1; i < planes; ++i) {
    VxImage plane = GetPlane(i);
    plane.CopyFrom(p);
  }

  // this = M other + (1 - M) src
  VxImage n(*this * -1.0f);
  n += 1.0f;
  n *= src;
  *this *= o;
  *this += n;
}
