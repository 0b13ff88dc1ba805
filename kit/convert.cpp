// Sample-type conversions and interleaved split/merge. The row loops are plain element
// loops the compiler vectorises; rows are shared out in blocks over the threads. Host
// buffers may start at any byte and step by any number of bytes, so every sample is moved
// through memcpy on byte addresses: the compiler makes each one a single unaligned load or
// store, where a typed access to a misaligned sample would be undefined.
#include <cstdint>
#include <cstring>

#include "kit/internal/checks.h"
#include "kit/internal/parallel.h"
#include "kit/kit_convert.h"

namespace {

using kit::CheckPlanes;
using kit::Row;

// The host transfer calls these on 10-row strips; a strip of a few thousand pixels already
// pays for a team.
template <class Fn>
void ForRows(int rows, int64_t bytesPerRow, Fn&& fn) noexcept {
  // bytesPerRow is the caller's estimate of bytes read plus written per row; for example, Widen of
  // 8-bit samples passes width * (1 + 4), so a 1000-pixel row counts as 5000 bytes.
  kit::ForRowBlocksFrom(kit::kStripParallelBytes, rows, bytesPerRow, static_cast<Fn&&>(fn));
}

using Bytes = unsigned char;

template <class T>
inline T LoadSample(const Bytes* p) noexcept {
  // The local is read only after memcpy has filled all sizeof(T) bytes, so p needs no alignment
  // beyond one byte.
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <class T>
inline void StoreSample(Bytes* p, T v) noexcept {
  std::memcpy(p, &v, sizeof(T));
}

// Row y of a plane, as bytes.
inline const Bytes* RowOf(const void* base, int step, int y) noexcept {
  // Casting to bytes before Row keeps every later offset, such as sizeof(Src) * x, a count of
  // bytes rather than of samples.
  return Row(static_cast<const Bytes*>(base), step, y);
}
inline Bytes* RowOf(void* base, int step, int y) noexcept {
  return Row(static_cast<Bytes*>(base), step, y);
}

template <class Src>
void WidenRow(const Bytes* __restrict src, Bytes* __restrict dst, int width) noexcept {
  // Both source types used here (uint8_t, uint16_t) convert to float exactly, so widening needs no
  // rounding: 65535 becomes 65535.0f.
  for (int x = 0; x < width; ++x)
    StoreSample(dst + 4 * x, float(LoadSample<Src>(src + sizeof(Src) * x)));
}

// Clamp first, so the integer conversion only ever sees values in [0, top]. Written as
// `v > 0 ? v : 0` (maxps order), which sends NaN to 0.
inline float Saturate(float v, float top) noexcept {
  // Worked cases with top = 255: -3 gives 0, 300 gives 255, and NaN fails `v > 0` and gives 0.
  const float lo = v > 0.0f ? v : 0.0f;
  return lo < top ? lo : top;
}

template <class Dst, RoundingMode kMode>
void NarrowRow(const Bytes* __restrict src, Bytes* __restrict dst, int width, float top) noexcept {
  for (int x = 0; x < width; ++x) {
    float v = Saturate(LoadSample<float>(src + 4 * x), top);
    // The constant branch is fixed per instantiation, so the rounding mode costs nothing per
    // pixel. Example: 2.5 + 2^23 is a tie that rounds to the even 8388610, giving 2; 3.5 goes to
    // 8388612, giving 4. Every top used here is below 2^23, so the exact range always holds.
    if constexpr (kMode == kRoundNearestEven) {
      // Exact for 0 <= v < 2^23: the addition rounds to an integer, halves to even.
      v = (v + 8388608.0f) - 8388608.0f;
    } else if constexpr (kMode == kRoundNearestAway) {
      // After Saturate v is never negative, so truncation equals floor. Example: 2.5 gives t = 2
      // and a fraction of 0.5, so 3; 254.4 stays 254. At v == top the fraction is 0, so the result
      // never exceeds top.
      const float t = float(int32_t(v));
      v = (v - t) >= 0.5f ? t + 1.0f : t;
    }
    // With kRoundZero neither branch runs, and int32_t(v) truncates, so 254.9 becomes 254. Because
    // v lies in [0, top] and top fits Dst, neither cast can overflow.
    StoreSample(dst + sizeof(Dst) * x, Dst(int32_t(v)));
  }
}

template <class Src>
IppStatus Widen(const Src* src, int srcStep, float* dst, int dstStep, ImageSize roi) noexcept {
  if (IppStatus s = CheckPlanes({src, dst}, roi, {srcStep, dstStep})) return s;
  ForRows(roi.height, int64_t(roi.width) * int64_t(sizeof(Src) + 4), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      WidenRow<Src>(RowOf(src, srcStep, y), RowOf(dst, dstStep, y), roi.width);
  });
  return kStsNoErr;
}

template <class Dst, RoundingMode kMode>
void NarrowRows(const float* src, int srcStep, Dst* dst, int dstStep, ImageSize roi,
                float top) noexcept {
  ForRows(roi.height, int64_t(roi.width) * int64_t(sizeof(Dst) + 4), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      NarrowRow<Dst, kMode>(RowOf(src, srcStep, y), RowOf(dst, dstStep, y), roi.width, top);
  });
}

template <class Dst>
IppStatus Narrow(const float* src, int srcStep, Dst* dst, int dstStep, ImageSize roi,
                 RoundingMode mode, float top) noexcept {
  if (IppStatus s = CheckPlanes({src, dst}, roi, {srcStep, dstStep})) return s;
  // Each case picks one row kernel for the whole image. A mode outside the three cases falls out
  // of the switch to the rounding-mode error, after the planes have already passed their checks.
  switch (mode) {
    case kRoundZero:
      NarrowRows<Dst, kRoundZero>(src, srcStep, dst, dstStep, roi, top);
      return kStsNoErr;
    case kRoundNearestEven:
      NarrowRows<Dst, kRoundNearestEven>(src, srcStep, dst, dstStep, roi, top);
      return kStsNoErr;
    case kRoundNearestAway:
      NarrowRows<Dst, kRoundNearestAway>(src, srcStep, dst, dstStep, roi, top);
      return kStsNoErr;
  }
  return kit::KitError(kStsRoundModeErr);
}

template <int kChannels, class T>
void SplitRow(const Bytes* __restrict src, Bytes* __restrict d0, Bytes* __restrict d1,
              Bytes* __restrict d2, int width) noexcept {
  // n is the sample size in bytes. For 16-bit samples with 3 channels, pixel x = 2 starts at byte
  // 12 of the row, and its first sample goes to byte 4 of d0.
  constexpr size_t n = sizeof(T);
  for (int x = 0; x < width; ++x) {
    const Bytes* p = src + kChannels * n * x;
    StoreSample(d0 + n * x, LoadSample<T>(p));
    StoreSample(d1 + n * x, LoadSample<T>(p + n));
    // In the two-channel form, d2 is the same row as d1 and is never written.
    if constexpr (kChannels == 3) StoreSample(d2 + n * x, LoadSample<T>(p + 2 * n));
  }
}

template <class T>
void MergeRow(const Bytes* __restrict s0, const Bytes* __restrict s1, const Bytes* __restrict s2,
              Bytes* __restrict dst, int width) noexcept {
  constexpr size_t n = sizeof(T);
  for (int x = 0; x < width; ++x) {
    Bytes* p = dst + 3 * n * x;
    StoreSample(p, LoadSample<T>(s0 + n * x));
    StoreSample(p + n, LoadSample<T>(s1 + n * x));
    StoreSample(p + 2 * n, LoadSample<T>(s2 + n * x));
  }
}

template <int kChannels, class T>
IppStatus Split(const T* src, int srcStep, T* const dst[], int dstStep, ImageSize roi) noexcept {
  // The array itself is checked here before it is indexed; null planes inside it are left to
  // CheckPlanes.
  if (dst == nullptr) return kit::KitError(kStsNullPtrErr);
  // With two channels this is dst[1], so only dst[0] and dst[1] are read. The check below then
  // lists dst[1] twice, and the caller's array needs only two entries.
  T* const last = dst[kChannels - 1];
  if (IppStatus s = CheckPlanes({src, dst[0], dst[1], last}, roi, {srcStep, dstStep})) return s;
  // Each channel is read once and written once. For example, 3-channel 8-bit counts width * 6
  // bytes per row.
  ForRows(roi.height, int64_t(roi.width) * int64_t(2 * kChannels * sizeof(T)),
                    [&](int y0, int y1) {
                      for (int y = y0; y < y1; ++y)
                        SplitRow<kChannels, T>(RowOf(src, srcStep, y),
                                               RowOf(dst[0], dstStep, y),
                                               RowOf(dst[1], dstStep, y),
                                               RowOf(last, dstStep, y), roi.width);
                    });
  return kStsNoErr;
}

template <class T>
IppStatus Merge(const T* const src[3], int srcStep, T* dst, int dstStep, ImageSize roi) noexcept {
  if (src == nullptr) return kit::KitError(kStsNullPtrErr);
  if (IppStatus s = CheckPlanes({src[0], src[1], src[2], dst}, roi, {srcStep, dstStep})) return s;
  // Three 16-bit channels, each read and written once, count 6 * 2 = 12 bytes per pixel.
  ForRows(roi.height, int64_t(roi.width) * int64_t(6 * sizeof(T)), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      MergeRow<T>(RowOf(src[0], srcStep, y), RowOf(src[1], srcStep, y),
                  RowOf(src[2], srcStep, y), RowOf(dst, dstStep, y), roi.width);
  });
  return kStsNoErr;
}

}  // namespace

IppStatus ConvertPlane8uTo32f(const uint8_t* src, int srcStep, float* dst, int dstStep,
                              ImageSize roi) noexcept {
  return Widen(src, srcStep, dst, dstStep, roi);
}

IppStatus ConvertPlane16uTo32f(const uint16_t* src, int srcStep, float* dst, int dstStep,
                               ImageSize roi) noexcept {
  return Widen(src, srcStep, dst, dstStep, roi);
}

IppStatus ConvertPlane32fTo8u(const float* src, int srcStep, uint8_t* dst, int dstStep,
                              ImageSize roi, RoundingMode mode) noexcept {
  // 255 is the largest uint8_t, so Saturate caps values such as 300.0f there instead of letting
  // them wrap.
  return Narrow(src, srcStep, dst, dstStep, roi, mode, 255.0f);
}

IppStatus ConvertPlane32fTo16u(const float* src, int srcStep, uint16_t* dst, int dstStep,
                               ImageSize roi, RoundingMode mode) noexcept {
  // 65535 is the largest uint16_t. Like 255, it is below 2^23, so the nearest-even trick stays
  // exact.
  return Narrow(src, srcStep, dst, dstStep, roi, mode, 65535.0f);
}

IppStatus SplitInterleaved8u(const uint8_t* src, int srcStep, uint8_t* const dst[3], int dstStep,
                             ImageSize roi) noexcept {
  return Split<3>(src, srcStep, dst, dstStep, roi);
}

IppStatus SplitInterleaved16u(const uint16_t* src, int srcStep, uint16_t* const dst[3],
                              int dstStep, ImageSize roi) noexcept {
  return Split<3>(src, srcStep, dst, dstStep, roi);
}

IppStatus SplitTwoChannel8u(const uint8_t* src, int srcStep, uint8_t* const dst[2], int dstStep,
                            ImageSize roi) noexcept {
  // Two-channel splits reuse the three-channel template with kChannels = 2, so the third store is
  // compiled out.
  return Split<2>(src, srcStep, dst, dstStep, roi);
}

IppStatus SplitTwoChannel16u(const uint16_t* src, int srcStep, uint16_t* const dst[2],
                             int dstStep, ImageSize roi) noexcept {
  return Split<2>(src, srcStep, dst, dstStep, roi);
}

IppStatus SplitTwoChannel32f(const float* src, int srcStep, float* const dst[2], int dstStep,
                             ImageSize roi) noexcept {
  return Split<2>(src, srcStep, dst, dstStep, roi);
}

IppStatus MergeInterleaved8u(const uint8_t* const src[3], int srcStep, uint8_t* dst, int dstStep,
                             ImageSize roi) noexcept {
  return Merge(src, srcStep, dst, dstStep, roi);
}

IppStatus MergeInterleaved16u(const uint16_t* const src[3], int srcStep, uint16_t* dst,
                              int dstStep, ImageSize roi) noexcept {
  return Merge(src, srcStep, dst, dstStep, roi);
}
