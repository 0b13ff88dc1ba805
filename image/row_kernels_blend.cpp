// Row kernels that mix two or three planes: tonal mask, unsharp masks, linear burn and
// dodge, overlay, high-pass offset and the local-auto-levels stretch. Each group's sources
// are loaded before its store, so a destination may be one of the sources.
#include "image/row_kernels.h"

#include "image/row_kernels_loop.h"

using namespace row_kernels;
using kit::Max;
using kit::Min;
using kit::StoreA;

namespace {

// clamp(orig + (clamp(orig - blurred) - (1 - clamp((1 - blurred) + orig))) * amount).
inline V UnsharpValue(V orig, V blurred, V amount, V zero, V one) noexcept {
  // How far orig rises above blurred, clamped; orig 0.6 and blurred 0.4 give 0.2.
  const V pos = Clamp01(orig - blurred, zero, one);
  // How far orig falls below blurred, by the complementary form; orig 0.4 and blurred 0.6 give 1 -
  // clamp(0.8) = 0.2, while orig above blurred gives 0.
  const V neg = one - Clamp01((one - blurred) + orig, zero, one);
  // With orig 0.4, blurred 0.6 and amount 2: pos 0, neg 0.2, so clamp(0.4 - 0.4) = 0.
  return Clamp01(orig + (pos - neg) * amount, zero, one);
}

}  // namespace

void ApplyTonalMaskVx(float* dst, const float* src, const float* proc, int32_t height,
                      int32_t width, int32_t stride, float shadows, float midtones,
                      float highlights) {
  const V zero = Splat(0.0f), one = Splat(1.0f), two = Splat(2.0f);
  const V sh = Splat(shadows), mid = Splat(midtones), hi = Splat(highlights);
  // The 3 counts dst, src and proc, and only decides whether forking a team pays.
  ForEachGroup(height, width, stride, 3, [=](std::ptrdiff_t i) {
    const V s = Load(src + i);
    const V p = Load(proc + i);
    // For src 0.25, d is 0.5, so wShadow is 0.5, wHigh is 0 and the midtones weight is 0.5; for
    // src 0.75 the weights swap to highlights.
    const V d = one - two * s;
    const V wShadow = Max(d, zero);
    const V wHigh = Max(kit::Neg(d), zero);
    const V m = Clamp01(wShadow * sh + ((one - (wShadow + wHigh)) * mid + wHigh * hi), zero, one);
    // m = 1 keeps proc and m = 0 keeps src; both loads came before this store, so dst may be
    // either source.
    StoreA(p * m + s * (one - m), dst + i);
  });
}

void ApplyUnsharpMaskVx(float* dst, const float* orig, const float* blurred, int32_t height,
                        int32_t width, int32_t stride, float amount) {
  const V zero = Splat(0.0f), one = Splat(1.0f), a = Splat(amount);
  ForEachGroup(height, width, stride, 3, [=](std::ptrdiff_t i) {
    StoreA(UnsharpValue(Load(orig + i), Load(blurred + i), a, zero, one), dst + i);
  });
}

void ApplyUnsharpMaskPhotoshopVx(float* dst, const float* orig, const float* blurred,
                                 int32_t height, int32_t width, int32_t stride, float amount,
                                 float threshold) {
  const V zero = Splat(0.0f), one = Splat(1.0f), a = Splat(amount);
  // Built once outside the row loop, so each group compares against ready lanes.
  const V thr = Splat(threshold), negThr = kit::Neg(thr);
  ForEachGroup(height, width, stride, 3, [=](std::ptrdiff_t i) {
    const V o = Load(orig + i);
    const V b = Load(blurred + i);
    const V d = o - b;
    // A NaN d fails both comparisons and so keeps orig. UnsharpValue is computed for every lane
    // and the mask picks per lane.
    const auto selected = kit::Gt(d, thr) | kit::Lt(d, negThr);
    StoreA(kit::Select(selected, UnsharpValue(o, b, a, zero, one), o), dst + i);
  });
}

void BlendModeLinearBurnVx(float* dst, const float* a, const float* b, int32_t height,
                           int32_t width, int32_t stride) {
  const V zero = Splat(0.0f), one = Splat(1.0f);
  ForEachGroup(height, width, stride, 3, [=](std::ptrdiff_t i) {
    // Inputs 0.7 and 0.6 give 0.3; any pair summing to at most 1 gives 0.
    StoreA(Clamp01((Load(a + i) + Load(b + i)) - one, zero, one), dst + i);
  });
}

void BlendModeLinearDodgeVx(float* dst, const float* a, const float* b, int32_t height,
                            int32_t width, int32_t stride) {
  const V zero = Splat(0.0f), one = Splat(1.0f);
  ForEachGroup(height, width, stride, 3, [=](std::ptrdiff_t i) {
    StoreA(Clamp01(Load(a + i) + Load(b + i), zero, one), dst + i);
  });
}

void BlendModeOverlayVx(float* dst, const float* blend, const float* base, int32_t height,
                        int32_t width, int32_t stride) {
  const V zero = Splat(0.0f), one = Splat(1.0f), two = Splat(2.0f), half = Splat(0.5f);
  ForEachGroup(height, width, stride, 3, [=](std::ptrdiff_t i) {
    const V bl = Load(blend + i);
    const V ba = Load(base + i);
    // Weighted by m = 1 or 0 rather than selected: a non-finite unused branch shows.
    const V m = kit::Select(kit::Lt(ba, half), one, zero);
    // A NaN base fails the Lt test, so m is 0 and the screen branch is taken. With base 0.25 and
    // blend 0.5, multiply is 0.25.
    const V multiply = (bl * ba) * two;
    const V screen = one - ((one - ba) * (one - bl)) * two;
    StoreA(m * multiply + (one - m) * screen, dst + i);
  });
}

void HighPassFilterPsAuxVx(float* dst, const float* orig, const float* blurred, int32_t height,
                           int32_t width, int32_t stride) {
  const V half = Splat(0.5f);
  ForEachGroup(height, width, stride, 3, [=](std::ptrdiff_t i) {
    // Equal planes give 0.5, so detail shows as offsets around mid grey.
    StoreA((Load(orig + i) - Load(blurred + i)) + half, dst + i);
  });
}

void LocalAutoLevelsVx(const float* in, const float* p, const float* q, float* out,
                       int32_t height, int32_t width) {
  const V one = Splat(1.0f);
  // The width is passed as the stride, so the planes have no row padding beyond the group of four.
  // The 4 counts in, p, q and out.
  ForEachGroup(height, width, width, 4, [=](std::ptrdiff_t i) {
    const V v = Load(in + i);
    const V lo = Load(p + i);
    const V hi = Load(q + i);
    // With v 0.5, lo 0.2 and hi 0.8: (1 - 0.6) * 0.5 + 0.3 = 0.5.
    StoreA((one - (hi - lo)) * v + (v - lo), out + i);
  });
}
