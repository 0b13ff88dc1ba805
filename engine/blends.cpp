// Blends and compositions of two images: the overlay in three forms, linear light, the
// constant-alpha composition and the tonal-range blend. Apart from the row-kernel overlay,
// every form is a chain of whole-plane kit passes, in a fixed order so the forms that
// should agree do so bit for bit.
//
// Operands are settled by the image layer's operand rules before anything is allocated or
// written. The passes make temporaries like their operands, so every operand has exactly
// the destination's size.
#include <cstdint>

#include "image/operands.h"
#include "image/row_kernels.h"
#include "image/vx_image.h"

namespace {

// The whole-image overlays: blend with the destination's count, base with that count or
// one plane, both of the destination's size.
void CheckWholeImageOverlay(const VxImage& dst, const VxImage& base, const VxImage& blend) {
  operands::RequireNotEmpty(base);
  operands::RequireNotEmpty(blend);
  const operands::Shape out = operands::ShapeAfter(dst, base.Size(), base.planes);
  operands::RequireSize(base, 1, out.size);
  operands::RequireSize(blend, out.planes, out.size);
  if (blend.planes != out.planes || (base.planes != out.planes && base.planes != 1))
    operands::Refuse(kStsSizeErr);
}

}  // namespace

// ---------------------------------------------------------------- overlay

void VxImage::BlendModeOverlay(const VxImage& base, const VxImage& blend) {
  operands::RequireNotEmpty(base);
  operands::RequireNotEmpty(blend);
  const operands::Shape out = operands::ShapeAfter(*this, base.Size(), base.planes);
  operands::RequireSize(base, 1, out.size);
  operands::RequireSize(blend, 1, out.size);
  AllocateLikeIfEmpty(base);
  if (operands::NothingToWrite(*this)) return;

  // The kernel runs on the planes where they stand when each takes its aligned groups of
  // four at one stride, and no source overlaps the destination other than as that plane.
  const int32_t stride = steps[0] / 4;
  const auto apart = [&](const VxImage& src) {
    return operands::SharingOf(src, 1, Size(), *this, 1) != operands::Sharing::kTangled;
  };
  if (operands::RowKernelFits(*this, 1, width, stride) &&
      operands::RowKernelFits(base, 1, width, stride) &&
      operands::RowKernelFits(blend, 1, width, stride) && apart(base) && apart(blend)) {
    BlendModeOverlayVx(data[0], blend.data[0], base.data[0], height, width, stride);
    return;
  }
  // Otherwise on owned copies of plane 0, the result copied back: the same bits, since the
  // kernel works pixel by pixel, and any aliasing holds.
  VxImage a(width, height, 1), b(width, height, 1);
  (void)CopyPlane32f(base.data[0], base.steps[0], a.data[0], a.steps[0], Size());
  (void)CopyPlane32f(blend.data[0], blend.steps[0], b.data[0], b.steps[0], Size());
  BlendModeOverlayVx(b.data[0], b.data[0], a.data[0], height, width, a.steps[0] / 4);
  (void)CopyPlane32f(b.data[0], b.steps[0], data[0], steps[0], Size());
}

void VxImage::BlendModeOverlayIpp(const VxImage& base, const VxImage& blend) {
  CheckWholeImageOverlay(*this, base, blend);
  // The blend is read after the first pass has written this image.
  operands::RequireApart(*this, blend);
  AllocateLikeIfEmpty(base);
  if (operands::NothingToWrite(*this)) return;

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
  operands::RequireNotNull(pair.base);
  operands::RequireNotNull(pair.blend);
  const VxImage& a = *pair.base;
  const VxImage& b = *pair.blend;
  CheckWholeImageOverlay(*this, a, b);
  // Both images are read after the first pass has written this image.
  operands::RequireApart(*this, a);
  operands::RequireApart(*this, b);
  AllocateLikeIfEmpty(a);
  if (operands::NothingToWrite(*this)) return;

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
  operands::RequireNotNull(args.blend);
  operands::RequireNotNull(args.base);
  const VxImage& blend = *args.blend;
  const VxImage& a = *args.base;
  const float x = args.opacity;
  operands::RequireNotEmpty(blend);
  operands::RequireNotEmpty(a);
  const operands::Shape out = operands::ShapeAfter(*this, blend.Size(), blend.planes);
  operands::RequireSize(blend, out.planes, out.size);
  operands::RequireSize(a, out.planes, out.size);
  if (a.planes != out.planes || blend.planes != out.planes) operands::Refuse(kStsSizeErr);
  // The base is read after the first pass has written this image.
  operands::RequireApart(*this, a);
  // The blend is read by the first pass only: plane i in place works, any other overlap
  // (a view a row down, say) is read from a copy.
  const operands::Source in(blend, out.planes, *this, planes, true);
  const VxImage& b = *in;
  AllocateLikeIfEmpty(blend);
  if (operands::NothingToWrite(*this)) return;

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
  // Nothing to allocate like: the destination must have its planes already.
  operands::RequireShape(*this);
  operands::RequireNotEmpty(*this);
  operands::RequireNotEmpty(p);
  operands::RequireNotEmpty(q);
  operands::RequireSize(p, 1, Size());
  operands::RequireSize(q, 1, Size());
  if (operands::NothingToWrite(*this)) return;
  // The kit goes row by row: plane 0 itself as an operand is fine, a shifted view of it
  // is read from a copy.
  const operands::Source pIn(p, 1, *this, 1, true);
  const operands::Source qIn(q, 1, *this, 1, true);
  (void)AlphaCompositeConstant32f(pIn->data[0], pIn->steps[0], alpha, qIn->data[0],
                                  qIn->steps[0], 1.0f, data[0], steps[0], Size(), kAlphaOver);
}

void VxImage::AlphaCompose(const VxImage& q, float alpha) { AlphaComposeFrom(*this, q, alpha); }

// ---------------------------------------------------------------- tonal range

void VxImage::TonalRangeBlendFrom(const VxImage& src, const VxImage& other, float shadows,
                                  float midtones, float highlights) {
  operands::RequireNotEmpty(src);
  operands::RequireNotEmpty(other);
  const operands::Shape out = operands::ShapeAfter(*this, src.Size(), src.planes);
  operands::RequireSize(src, out.planes, out.size);
  operands::RequireSize(other, 1, out.size);
  if (out.planes != src.planes || (other.planes != 1 && other.planes != out.planes))
    operands::Refuse(kStsSizeErr);
  // The source is read after the mask has been written into this image.
  operands::RequireApart(*this, src);
  if (!IsEmpty() && operands::NothingToWrite(*this)) return;

  // The other image may share pixels with this one: it is copied first.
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
