// Row kernels on colour planes: YCoCg luma and its write-back, weighted grey and CIE L*.
#include <cfloat>

#include "image/row_kernels.h"
#include "image/row_kernels_loop.h"
#include "kit/internal/vector_math.h"

using namespace row_kernels;
using kit::StoreA;

namespace {

using I = kit::I32x4;

// sRGB decoding; both branches run in every lane and the mask picks one.
inline V DecodeSrgb(V c, V threshold, V linearScale, V offset, V scale, V gamma) noexcept {
  const V power = kit::Pow((offset + c) * scale, gamma);
  return kit::Select(kit::Lt(c, threshold), c * linearScale, power);
}

// Branch-free cube root: a estimate of |y|^(-1/3) from the exponent field, five Newton
// steps in the form a(4/3) - a^4 |y|/3, one more in the form a + (a - |y| a^4)/3, then
// cbrt(y) = a^2 y. Zero and subnormal y give 0.
inline V CubeRoot(V y) noexcept {
  const V third = Splat(0.33333334f), fourThirds = Splat(1.3333334f);
  const V ay = kit::Abs(y);
  const I e = kit::ShiftRightLogical<23>(kit::AsInt(ay));
  V a = kit::AsFloat(kit::Set(I(), 0x54800000) - kit::MulLo(e, kit::Set(I(), 0x2AAAAA)));
  const V t = third * ay;
  for (int k = 0; k < 5; ++k) a = a * fourThirds - ((a * a) * (a * a)) * t;
  a = a + (a - ay * ((a * a) * (a * a))) * third;
  return kit::Select(kit::Lt(ay, Splat(FLT_MIN)), Splat(0.0f), (a * a) * y);
}

template <bool kLinearize>
void ExtractL(float* dst, const float* r, const float* g, const float* b, int32_t height,
              int32_t width, int32_t stride, int32_t whitePoint) {
  // Y rows of the sRGB-to-XYZ matrix: D65, or adapted to D50 (Bradford).
  const bool d65 = whitePoint == 1;
  const V yr = Splat(d65 ? 0.2126729f : 0.2225045f);
  const V yg = Splat(d65 ? 0.7151522f : 0.7168786f);
  const V yb = Splat(d65 ? 0.0721750f : 0.0606169f);
  const V threshold = Splat(0.04045f), linearScale = Splat(0.07739938f);
  const V offset = Splat(0.055f), scale = Splat(0.94786727f), gamma = Splat(2.4f);
  const V epsilon = Splat(0.008856f), kappa = Splat(903.3f);
  const V l116 = Splat(116.0f), l16 = Splat(16.0f), hundredth = Splat(0.01f);
  ForEachGroup(height, width, stride, 4, [=](std::ptrdiff_t i) {
    V vr = Load(r + i), vg = Load(g + i), vb = Load(b + i);
    if constexpr (kLinearize) {
      vr = DecodeSrgb(vr, threshold, linearScale, offset, scale, gamma);
      vg = DecodeSrgb(vg, threshold, linearScale, offset, scale, gamma);
      vb = DecodeSrgb(vb, threshold, linearScale, offset, scale, gamma);
    }
    const V y = (vr * yr + vg * yg) + vb * yb;
    const V l = kit::Select(kit::Gt(y, epsilon), l116 * CubeRoot(y) - l16, kappa * y);
    StoreA(l * hundredth, dst + i);
  });
}

}  // namespace

void ExtractYChannelVx(float* dst, const float* r, const float* g, const float* b,
                       int32_t height, int32_t width, int32_t stride) {
  const V quarter = Splat(0.25f), half = Splat(0.5f);
  ForEachGroup(height, width, stride, 4, [=](std::ptrdiff_t i) {
    StoreA((Load(r + i) * quarter + Load(g + i) * half) + Load(b + i) * quarter, dst + i);
  });
}

void SetYChannelOutputVx(float* r, float* g, float* b, const float* yOld, const float* yNew,
                         int32_t height, int32_t width, int32_t stride, float k) {
  const V gain = Splat(k);
  ForEachGroup(height, width, stride, 5, [=](std::ptrdiff_t i) {
    const V vr = Load(r + i), vg = Load(g + i), vb = Load(b + i);
    const V d = (Load(yNew + i) - Load(yOld + i)) * gain;
    StoreA(vr + d, r + i);
    StoreA(vg + d, g + i);
    StoreA(vb + d, b + i);
  });
}

void ConvertColorToGrayVx(float* dst, const float* r, const float* g, const float* b,
                          int32_t height, int32_t width, int32_t stride, const float* weights) {
  if (height < 1 || width < 1) return;
  const V w0 = Splat(weights[0]), w1 = Splat(weights[1]), w2 = Splat(weights[2]);
  ForEachGroup(height, width, stride, 4, [=](std::ptrdiff_t i) {
    StoreA((Load(r + i) * w0 + Load(g + i) * w1) + Load(b + i) * w2, dst + i);
  });
}

void ExtractLChannelVx(float* dst, const float* r, const float* g, const float* b,
                       int32_t height, int32_t width, int32_t stride, int32_t linearize,
                       int32_t whitePoint) {
  if (linearize == 1)
    ExtractL<true>(dst, r, g, b, height, width, stride, whitePoint);
  else
    ExtractL<false>(dst, r, g, b, height, width, stride, whitePoint);
}
