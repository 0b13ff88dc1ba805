// The one row loop of the pointwise kit operations: row blocks across threads, then a
// four-lane main loop and a one-lane tail running the same kernel body. A kernel may
// raise warning flags through the two masks it is handed; they are gathered per row
// block without branching in the x loop and returned as bits 0 and 1.
#pragma once

#include <atomic>
#include <cstdint>

#include "kit/internal/checks.h"
#include "kit/internal/parallel.h"
#include "kit/internal/simd128.h"
#include "kit/kit_types.h"

namespace kit {

// How far ahead the row loops ask for their sources. Long kernel bodies (exp, ln, the
// look-up) otherwise keep too few loads in flight to stream at memory speed.
constexpr int kPrefetchFloats = 256;

template <class M>
struct LaneFlags {
  M first;
  M second;
};

template <class V>
inline LaneFlags<decltype(NoLanes(V{}))> NoFlags() noexcept {
  return {NoLanes(V{}), NoLanes(V{})};
}

template <class Flags>
inline uint32_t FlagBits(const Flags& f) noexcept {
  return (AnyLane(f.first) ? 1u : 0u) | (AnyLane(f.second) ? 2u : 0u);
}

// dst = k(src) sample by sample; src may be dst (same pointer and step).
// k(V v, LaneFlags<M>& flags) -> V. `prefix(s, d, width, bits)` may handle the start of
// each row on a wider path and returns how many samples it did (a multiple of four, so
// the four-lane loop sees the same groups); it ORs its warnings into bits.
// Jobs below minBytes run on the calling thread.
template <class Kernel, class Prefix>
uint32_t MapRows(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi, Kernel k,
                 Prefix prefix, int64_t minBytes = kParallelMinBytes) noexcept {
  std::atomic<uint32_t> flags{0};
  ForRowBlocksFrom(minBytes, roi.height, int64_t(roi.width) * 8, [&](int y0, int y1) {
    auto f4 = NoFlags<F32x4>();
    auto f1 = NoFlags<F32x1>();
    uint32_t bits = 0;
    const int w = roi.width;
    for (int y = y0; y < y1; ++y) {
      const float* s = Row(src, srcStep, y);
      float* d = Row(dst, dstStep, y);
      int x = prefix(s, d, w, bits);
      for (; x + 4 <= w; x += 4) {
        Prefetch(s + x + kPrefetchFloats);
        StoreU(k(LoadU(F32x4{}, s + x), f4), d + x);
      }
      for (; x < w; ++x) StoreU(k(LoadU(F32x1{}, s + x), f1), d + x);
    }
    bits |= FlagBits(f4) | FlagBits(f1);
    if (bits != 0) flags.fetch_or(bits, std::memory_order_relaxed);
  });
  return flags.load();
}

template <class Kernel>
uint32_t MapRows(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                 Kernel k) noexcept {
  return MapRows(src, srcStep, dst, dstStep, roi, k,
                 [](const float*, float*, int, uint32_t&) { return 0; });
}

// dst = k(a, b) sample by sample; dst may be a or b.
// k(V a, V b, LaneFlags<M>& flags) -> V.
template <class Kernel>
uint32_t MapRows2(const float* a, int aStep, const float* b, int bStep, float* dst, int dstStep,
                  ImageSize roi, Kernel k) noexcept {
  std::atomic<uint32_t> flags{0};
  ForRowBlocks(roi.height, int64_t(roi.width) * 12, [&](int y0, int y1) {
    auto f4 = NoFlags<F32x4>();
    auto f1 = NoFlags<F32x1>();
    const int w = roi.width;
    for (int y = y0; y < y1; ++y) {
      const float* ra = Row(a, aStep, y);
      const float* rb = Row(b, bStep, y);
      float* d = Row(dst, dstStep, y);
      int x = 0;
      for (; x + 4 <= w; x += 4) {
        Prefetch(ra + x + kPrefetchFloats);
        Prefetch(rb + x + kPrefetchFloats);
        StoreU(k(LoadU(F32x4{}, ra + x), LoadU(F32x4{}, rb + x), f4), d + x);
      }
      for (; x < w; ++x)
        StoreU(k(LoadU(F32x1{}, ra + x), LoadU(F32x1{}, rb + x), f1), d + x);
    }
    const uint32_t bits = FlagBits(f4) | FlagBits(f1);
    if (bits != 0) flags.fetch_or(bits, std::memory_order_relaxed);
  });
  return flags.load();
}

// The checked form of a constant operation: dst = op(v, c) with c every lane set to value.
template <class Op>
IppStatus MapWithConstant(const float* src, int srcStep, float value, float* dst, int dstStep,
                          ImageSize roi, Op op) noexcept {
  if (IppStatus st = CheckPlanes({src, dst}, roi, {srcStep, dstStep})) return st;
  MapRows(
      src, srcStep, dst, dstStep, roi,
      [value, op](auto v, auto&) { return op(v, Set(decltype(v){}, value)); },
      [](const float*, float*, int, uint32_t&) { return 0; }, kStripParallelBytes);
  return kStsNoErr;
}

}  // namespace kit
