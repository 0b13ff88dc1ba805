// Colour twist, packed/planar split and merge, and RGB <-> L*a*b*. Each pixel kernel is
// written once over the lane type: F32x8 for groups of eight pixels when the CPU has AVX2
// (color_avx2.cpp), F32x4 for groups of four, F32x1 for the row's tail, so every pixel gets
// the same bits whichever path it takes. Kernels read all three values of a pixel before
// writing any, which is what makes the in-place forms safe.
#include <cstring>

#include "kit/internal/checks.h"
#include "kit/internal/lab_kernels.h"
#include "kit/internal/parallel.h"
#include "kit/internal/simd128.h"
#include "kit/kit_color.h"
#include "kit/kit_core.h"

using kit::F32x1;
using kit::F32x4;
using kit::Row;

namespace {

// ---------------------------------------------------------------- constants

// Twist, split and merge touch every byte once; the L*a*b* kernels cost about as much
// arithmetic per pixel as eight plain copies, so they pay for threads sooner.
constexpr int64_t kLabWorkFactor = 8;

// ---------------------------------------------------------------- pixel kernels

template <class V>
struct TwistCoefficients {
  V t[3][4];
  explicit TwistCoefficients(const float twist[3][4]) noexcept {
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 4; ++j) t[k][j] = Set(V{}, twist[k][j]);
  }
};

template <class V>
inline void TwistPixels(const TwistCoefficients<V>& c, const float* s0, const float* s1,
                        const float* s2, float* d0, float* d1, float* d2) noexcept {
  const V p0 = LoadU(V{}, s0), p1 = LoadU(V{}, s1), p2 = LoadU(V{}, s2);
  V out[3];
  for (int k = 0; k < 3; ++k)
    out[k] = ((c.t[k][0] * p0 + c.t[k][1] * p1) + c.t[k][2] * p2) + c.t[k][3];
  StoreU(out[0], d0);
  StoreU(out[1], d1);
  StoreU(out[2], d2);
}

// Converts whole groups of a row on a wider path; returns the pixels done.
using WideGroups = int (*)(const float* src, float* dst, int width) noexcept;

// One packed row through a pixel kernel: the wide path's groups when there is one, then
// groups of four, then the tail one by one.
template <void (*Vector)(const float*, float*), void (*Scalar)(const float*, float*)>
inline void PackedRow(const float* src, float* dst, int width, WideGroups wide) noexcept {
  int x = wide != nullptr ? wide(src, dst, width) : 0;
  for (; x + 4 <= width; x += 4) Vector(src + 3 * x, dst + 3 * x);
  for (; x < width; ++x) Scalar(src + 3 * x, dst + 3 * x);
}

template <void (*Vector)(const float*, float*), void (*Scalar)(const float*, float*)>
IppStatus ConvertPacked(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                        WideGroups avx2) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst}, roi, {srcStep, dstStep})) return st;
  const WideGroups wide = KitGetCodePath() >= kPathAvx2 ? avx2 : nullptr;
  kit::ForRowBlocks(roi.height, int64_t(roi.width) * 24 * kLabWorkFactor, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      PackedRow<Vector, Scalar>(Row(src, srcStep, y), Row(dst, dstStep, y), roi.width, wide);
  });
  return kStsNoErr;
}

bool AnyPlaneNull(const float* const planes[3]) noexcept {
  return planes == nullptr || kit::AnyNull({planes[0], planes[1], planes[2]});
}

}  // namespace

// ---------------------------------------------------------------- twist

IppStatus ColorTwistPlanar32f(const float* const src[3], int srcStep, float* const dst[3],
                              int dstStep, ImageSize roi, const float twist[3][4]) noexcept {
  if (AnyPlaneNull(src) || AnyPlaneNull(dst) || twist == nullptr)
    return kit::KitError(kStsNullPtrErr);
  if (IppStatus st = kit::CheckPlanes({}, roi, {srcStep, dstStep})) return st;
  const TwistCoefficients<F32x4> c4(twist);
  const TwistCoefficients<F32x1> c1(twist);
  kit::ForRowBlocks(roi.height, int64_t(roi.width) * 24, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* s0 = Row(src[0], srcStep, y);
      const float* s1 = Row(src[1], srcStep, y);
      const float* s2 = Row(src[2], srcStep, y);
      float* d0 = Row(dst[0], dstStep, y);
      float* d1 = Row(dst[1], dstStep, y);
      float* d2 = Row(dst[2], dstStep, y);
      int x = 0;
      for (; x + 4 <= roi.width; x += 4)
        TwistPixels(c4, s0 + x, s1 + x, s2 + x, d0 + x, d1 + x, d2 + x);
      for (; x < roi.width; ++x) TwistPixels(c1, s0 + x, s1 + x, s2 + x, d0 + x, d1 + x, d2 + x);
    }
  });
  return kStsNoErr;
}

// ---------------------------------------------------------------- split and merge

IppStatus MergeInterleaved32f(const float* const src[3], int srcStep, float* dst, int dstStep,
                              ImageSize roi) noexcept {
  if (AnyPlaneNull(src) || dst == nullptr) return kit::KitError(kStsNullPtrErr);
  if (IppStatus st = kit::CheckPlanes({}, roi, {srcStep, dstStep})) return st;
  kit::ForRowBlocks(roi.height, int64_t(roi.width) * 24, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* s0 = Row(src[0], srcStep, y);
      const float* s1 = Row(src[1], srcStep, y);
      const float* s2 = Row(src[2], srcStep, y);
      float* d = Row(dst, dstStep, y);
      int x = 0;
      for (; x + 4 <= roi.width; x += 4)
        kit::StorePacked3(LoadU(F32x4{}, s0 + x), LoadU(F32x4{}, s1 + x), LoadU(F32x4{}, s2 + x),
                          d + 3 * x);
      // The packed side may sit at any byte (a host buffer): the tail copies bytes.
      for (; x < roi.width; ++x) {
        std::memcpy(d + 3 * x, s0 + x, sizeof(float));
        std::memcpy(d + 3 * x + 1, s1 + x, sizeof(float));
        std::memcpy(d + 3 * x + 2, s2 + x, sizeof(float));
      }
    }
  });
  return kStsNoErr;
}

IppStatus SplitInterleaved32f(const float* src, int srcStep, float* const dst[3], int dstStep,
                              ImageSize roi) noexcept {
  if (src == nullptr || AnyPlaneNull(dst)) return kit::KitError(kStsNullPtrErr);
  if (IppStatus st = kit::CheckPlanes({}, roi, {srcStep, dstStep})) return st;
  kit::ForRowBlocks(roi.height, int64_t(roi.width) * 24, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* s = Row(src, srcStep, y);
      float* d0 = Row(dst[0], dstStep, y);
      float* d1 = Row(dst[1], dstStep, y);
      float* d2 = Row(dst[2], dstStep, y);
      int x = 0;
      for (; x + 4 <= roi.width; x += 4) {
        F32x4 c0, c1, c2;
        kit::LoadPacked3(s + 3 * x, c0, c1, c2);
        StoreU(c0, d0 + x);
        StoreU(c1, d1 + x);
        StoreU(c2, d2 + x);
      }
      for (; x < roi.width; ++x) {
        std::memcpy(d0 + x, s + 3 * x, sizeof(float));
        std::memcpy(d1 + x, s + 3 * x + 1, sizeof(float));
        std::memcpy(d2 + x, s + 3 * x + 2, sizeof(float));
      }
    }
  });
  return kStsNoErr;
}

// ---------------------------------------------------------------- L*a*b*

IppStatus RgbToLabPacked32f(const float* src, int srcStep, float* dst, int dstStep,
                            ImageSize roi) noexcept {
  using kit::lab::RgbToLabPixels;
  return ConvertPacked<RgbToLabPixels<F32x4>, RgbToLabPixels<F32x1>>(src, srcStep, dst, dstStep,
                                                                      roi, kit::lab::RgbToLabGroupsAvx2);
}

IppStatus LabToRgbPacked32f(const float* src, int srcStep, float* dst, int dstStep,
                            ImageSize roi) noexcept {
  using kit::lab::LabToRgbPixels;
  return ConvertPacked<LabToRgbPixels<F32x4>, LabToRgbPixels<F32x1>>(src, srcStep, dst, dstStep,
                                                                      roi, kit::lab::LabToRgbGroupsAvx2);
}
