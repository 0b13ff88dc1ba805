// Minimum and maximum over a rectangle by the van Herk / Gil-Werman method: the window
// extent is cut into blocks of the window's size, and every window is the combination of
// one block suffix and the next block's prefix. Columns first (whole rows as vectors),
// then rows, four rows at a time interleaved so the row scans run in vector lanes.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kit/internal/checks.h"
#include "kit/internal/parallel.h"
#include "kit/internal/rect_minmax.h"
#include "kit/internal/scratch.h"
#include "kit/internal/simd128.h"
#include "kit/kit_core.h"
#include "kit/kit_filters.h"

namespace kit {
namespace {

// E[c * L + l] = rows[l][c] for L = V::kLanes rows of n floats.
template <class V>
void Interleave(float* const* rows, int n, float* e) noexcept {
  if constexpr (V::kLanes == 1) {
    std::memcpy(e, rows[0], sizeof(float) * size_t(n));
  } else {
    int c = 0;
    for (; c + 4 <= n; c += 4) {
      F32x4 r0 = LoadU(F32x4{}, rows[0] + c), r1 = LoadU(F32x4{}, rows[1] + c);
      F32x4 r2 = LoadU(F32x4{}, rows[2] + c), r3 = LoadU(F32x4{}, rows[3] + c);
      Transpose4(r0, r1, r2, r3);
      StoreU(r0, e + c * 4);
      StoreU(r1, e + c * 4 + 4);
      StoreU(r2, e + c * 4 + 8);
      StoreU(r3, e + c * 4 + 12);
    }
    for (; c < n; ++c)
      for (int l = 0; l < 4; ++l) e[c * 4 + l] = rows[l][c];
  }
}

// rows[l][c] = E[c * L + l], the inverse of Interleave.
template <class V>
void Deinterleave(const float* e, int n, float* const* rows) noexcept {
  if constexpr (V::kLanes == 1) {
    std::memcpy(rows[0], e, sizeof(float) * size_t(n));
  } else {
    int c = 0;
    for (; c + 4 <= n; c += 4) {
      F32x4 r0 = LoadU(F32x4{}, e + c * 4), r1 = LoadU(F32x4{}, e + c * 4 + 4);
      F32x4 r2 = LoadU(F32x4{}, e + c * 4 + 8), r3 = LoadU(F32x4{}, e + c * 4 + 12);
      Transpose4(r0, r1, r2, r3);
      StoreU(r0, rows[0] + c);
      StoreU(r1, rows[1] + c);
      StoreU(r2, rows[2] + c);
      StoreU(r3, rows[3] + c);
    }
    for (; c < n; ++c)
      for (int l = 0; l < 4; ++l) rows[l][c] = e[c * 4 + l];
  }
}

// Row pass on V::kLanes rows at once: out[l][x] = Pick over ext[l][x .. x + mw - 1] for
// x < width, where ext rows hold width + mw - 1 floats. e and sx: scratch of
// (width + mw - 1) * kLanes floats.
template <bool kMax, class V>
void RowPass(float* const* ext, int width, int mw, float* e, float* sx,
             float* const* out) noexcept {
  constexpr int L = V::kLanes;
  const int extW = width + mw - 1;
  Interleave<V>(ext, extW, e);
  // Suffixes of every block that holds an output.
  for (int b0 = 0; b0 < width; b0 += mw) {
    const int bEnd = std::min(b0 + mw, extW);
    V s = LoadU(V{}, e + (bEnd - 1) * L);
    StoreU(s, sx + (bEnd - 1) * L);
    for (int c = bEnd - 2; c >= b0; --c) {
      s = Pick<kMax>(LoadU(V{}, e + c * L), s);
      StoreU(s, sx + c * L);
    }
  }
  // Window x = suffix of its block from x, then the next block's prefix up to x + mw - 1.
  // The first output of a block is its whole-block suffix already.
  for (int b0 = 0; b0 < width; b0 += mw) {
    const int xEnd = std::min(b0 + mw, width);
    if (b0 + 1 >= xEnd) continue;
    V p = LoadU(V{}, e + (b0 + mw) * L);
    StoreU(Pick<kMax>(LoadU(V{}, sx + (b0 + 1) * L), p), sx + (b0 + 1) * L);
    for (int x = b0 + 2; x < xEnd; ++x) {
      p = Pick<kMax>(p, LoadU(V{}, e + (x + mw - 1) * L));
      StoreU(Pick<kMax>(LoadU(V{}, sx + x * L), p), sx + x * L);
    }
  }
  Deinterleave<V>(sx, width, out);
}

// p = Pick(prev, row) into `prefix`, then out = Pick(suffix, p); prefix may be prev.
template <bool kMax>
void PrefixAndCombine(const float* prev, const float* row, float* prefix, const float* suffix,
                      float* out, int n, bool wide) noexcept {
  int i = wide ? PrefixAndCombineAvx2(kMax, prev, row, prefix, suffix, out, n) : 0;
  for (; i + 4 <= n; i += 4) {
    const F32x4 p = Pick<kMax>(LoadU(F32x4{}, prev + i), LoadU(F32x4{}, row + i));
    StoreU(p, prefix + i);
    StoreU(Pick<kMax>(LoadU(F32x4{}, suffix + i), p), out + i);
  }
  for (; i < n; ++i) {
    const F32x1 p = Pick<kMax>(LoadU(F32x1{}, prev + i), LoadU(F32x1{}, row + i));
    StoreU(p, prefix + i);
    StoreU(Pick<kMax>(LoadU(F32x1{}, suffix + i), p), out + i);
  }
}

// Scratch layout of one chunk, from the region width the buffer was sized for and the
// mask as asked: output columns per strip, floats per scratch row, and the column pass's
// suffix rows kept. Normal masks keep mask.height rows of one strip, sized to stay in the
// L2 cache; a tall mask keeps fewer and runs its rows in groups (ProcessChunk).
struct Plan {
  int strip;
  int64_t stride;
  int rows;
  int64_t slotFloats;
};

// Fewest suffix rows kept, so that a group always has a few output rows.
constexpr int kMinRows = 16;

Plan PlanOf(int width, ImageSize mask, bool replicate, int64_t budgetFloats) noexcept {
  // With replicated edges no window reaches further than width - 1 past its pixel.
  const int64_t mw = replicate ? std::min<int64_t>(mask.width, 2 * int64_t(width) - 1)
                               : int64_t(mask.width);
  const int64_t mh = mask.height;
  const int64_t budget = (int64_t(1) << 20) / 4 / mh - (mw - 1);
  const int64_t lo = std::max<int64_t>(256, 4 * (mw - 1));
  Plan p;
  // One strip when the lower bound passes the width.
  p.strip = int(std::min<int64_t>(budget < lo ? lo : budget, width));
  p.stride = AlignFloats(int64_t(p.strip) + mw - 1);
  auto floatsFor = [&](int64_t rows) {
    return p.stride * (rows + 1 + 4) + 2 * AlignFloats(p.stride * 4);
  };
  p.rows = int(mh);
  if (floatsFor(mh) > budgetFloats && mh > kMinRows)
    p.rows = int(std::clamp<int64_t>(
        (budgetFloats - 2 * AlignFloats(p.stride * 4)) / p.stride - 5, kMinRows, mh));
  // At least one whole extended row for the direct path.
  p.slotFloats = std::max(floatsFor(p.rows), AlignFloats(int64_t(width) + mw - 1));
  return p;
}

struct Geometry : WindowJob {
  bool replicate;
  int extW;   // width + mask.width - 1
  int extWa;  // extW rounded to whole lines
  Plan plan;
};

// Output columns [x0, x1) of rows [y0, y1).
template <bool kMax>
void ProcessStrip(const Geometry& g, int y0, int y1, int x0, int x1, float* slot) noexcept {
  const int width = x1 - x0, mw = g.mask.width, mh = g.mask.height;
  const int n = y1 - y0, extH = n + mh - 1;
  // The row pass reads columns [lo, hi). Replicate: the column pass covers those inside
  // the region and the rest are filled from its edge results; in memory: all of them.
  const int lo = x0 - g.anchor.x, hi = x1 + mw - 1 - g.anchor.x;
  const int vlo = g.replicate ? std::max(lo, 0) : lo;
  const int vhi = g.replicate ? std::min(hi, g.roi.width) : hi;
  const int cols = vhi - vlo, trOff = vlo - lo, extW = hi - lo;
  const int64_t stride = g.plan.stride;
  // Suffix rows past the ones kept fold into the last kept row.
  const int lastKept = g.plan.rows - 1;
  const bool wide = KitGetCodePath() != kPathSse2;

  float* suffix = slot;
  float* prefix = suffix + stride * g.plan.rows;
  float* tr[4];
  for (int l = 0; l < 4; ++l) tr[l] = prefix + stride * (1 + l);
  float* e = tr[0] + stride * 4;
  float* sx = e + AlignFloats(stride * 4);

  auto srcRow = [&](int ext) -> const float* {
    int sy = y0 - g.anchor.y + ext;
    if (g.replicate) sy = std::clamp(sy, 0, g.roi.height - 1);
    return Row(g.src, g.srcStep, sy) + vlo;
  };
  int pending = 0, nextOut = 0;
  auto flush = [&]() {
    if (g.replicate)
      for (int l = 0; l < pending; ++l) {
        float* row = tr[l];
        std::fill(row, row + trOff, row[trOff]);
        std::fill(row + trOff + cols, row + extW, row[trOff + cols - 1]);
      }
    float* out[4];
    for (int l = 0; l < pending; ++l) out[l] = Row(g.dst, g.dstStep, y0 + nextOut + l) + x0;
    if (pending == 4) {
      RowPass<kMax, F32x4>(tr, width, mw, e, sx, out);
    } else {
      for (int l = 0; l < pending; ++l) RowPass<kMax, F32x1>(tr + l, width, mw, e, sx, out + l);
    }
    nextOut += pending;
    pending = 0;
  };
  auto advance = [&]() {
    if (++pending == 4) flush();
  };
  auto emit = [&](const float* a, const float* b) {
    PickRows<kMax>(a, b, tr[pending] + trOff, cols, wide);
    advance();
  };

  for (int b0 = 0; b0 < n; b0 += mh) {
    const int bEnd = std::min(b0 + mh, extH);
    // Block suffixes over ext rows [b0, bEnd); the last one is the source row itself.
    const float* last = srcRow(bEnd - 1);
    auto suffixRow = [&](int t) -> const float* {
      return b0 + t == bEnd - 1 ? last : suffix + stride * std::min(t, lastKept);
    };
    for (int t = bEnd - 2 - b0; t >= 0; --t)
      PickRows<kMax>(srcRow(b0 + t), suffixRow(t + 1), suffix + stride * std::min(t, lastKept),
                     cols, wide);
    const int oEnd = std::min(b0 + mh, n);
    emit(suffixRow(0), suffixRow(0));
    // The next block's prefix, updated and combined with this block's suffix in one pass.
    for (int o = b0 + 1; o < oEnd; ++o) {
      const float* r = srcRow(o + mh - 1);
      if (o == b0 + 1) {
        emit(suffixRow(1), r);
        continue;
      }
      PrefixAndCombine<kMax>(o == b0 + 2 ? srcRow(b0 + mh) : prefix, r, prefix, suffixRow(o - b0),
                             tr[pending] + trOff, cols, wide);
      advance();
    }
  }
  if (pending > 0) flush();
}

template <bool kMax>
void ProcessChunk(const Geometry& g, int y0, int y1, float* slot) noexcept {
  // A mask taller than the suffix rows kept runs the chunk in groups of at most
  // rows - 1 output rows, so every suffix an output reads is kept.
  int groups = 1;
  if (g.mask.height > g.plan.rows) groups = (y1 - y0 + g.plan.rows - 2) / (g.plan.rows - 1);
  for (int k = 0; k < groups; ++k) {
    int gy0, gy1;
    ChunkRows(y1 - y0, groups, k, gy0, gy1);
    for (int x0 = 0; x0 < g.roi.width; x0 += g.plan.strip)
      ProcessStrip<kMax>(g, y0 + gy0, y0 + gy1, x0, std::min(x0 + g.plan.strip, g.roi.width),
                         slot);
  }
}

// out[x] = Pick over in[x + k * stride] for k < N: the direct path's passes, down the rows
// (stride one row) and along a row (stride 1). N is a constant so the loop unrolls.
template <bool kMax, int N, class V>
inline void PickWindowAt(const float* const (&in)[N], std::ptrdiff_t shift, float* out) noexcept {
  V acc = LoadU(V{}, in[0] + shift);
  for (int k = 1; k < N; ++k) acc = Pick<kMax>(acc, LoadU(V{}, in[k] + shift));
  StoreU(acc, out);
}

template <bool kMax, int N>
void PickWindow(const float* const* inputs, float* out, int n, int x) noexcept {
  const float* in[N];
  for (int k = 0; k < N; ++k) in[k] = inputs[k];
  for (; x + 8 <= n; x += 8) {
    PickWindowAt<kMax, N, F32x4>(in, x, out + x);
    PickWindowAt<kMax, N, F32x4>(in, x + 4, out + x + 4);
  }
  for (; x < n; ++x) PickWindowAt<kMax, N, F32x1>(in, x, out + x);
}

// wide: the eight-lane path takes the row first and these loops finish it.
template <bool kMax>
void PickWindowN(const float* const* in, int count, float* out, int n, bool wide) noexcept {
  const int x = wide ? PickWindowRowAvx2(kMax, in, count, out, n) : 0;
  switch (count) {
    case 1: return PickWindow<kMax, 1>(in, out, n, x);
    case 2: return PickWindow<kMax, 2>(in, out, n, x);
    case 3: return PickWindow<kMax, 3>(in, out, n, x);
    case 4: return PickWindow<kMax, 4>(in, out, n, x);
    default: return PickWindow<kMax, 5>(in, out, n, x);
  }
}

// Small windows: a few direct comparisons per pixel beat the block scans.
constexpr int kDirectMaxSide = 5;

template <bool kMax>
void ProcessSmallChunk(const Geometry& g, int y0, int y1, float* ext) noexcept {
  const int width = g.roi.width, mw = g.mask.width, mh = g.mask.height;
  const int col0 = g.replicate ? 0 : -g.anchor.x;
  const int cols = g.replicate ? width : g.extW;
  const int trOff = g.replicate ? g.anchor.x : 0;
  const bool wide = KitGetCodePath() != kPathSse2;
  const float* rows[kDirectMaxSide];
  const float* taps[kDirectMaxSide];
  for (int i = 0; i < mw; ++i) taps[i] = ext + i;
  for (int y = y0; y < y1; ++y) {
    for (int j = 0; j < mh; ++j) {
      int sy = y - g.anchor.y + j;
      if (g.replicate) sy = std::clamp(sy, 0, g.roi.height - 1);
      rows[j] = Row(g.src, g.srcStep, sy) + col0;
    }
    PickWindowN<kMax>(rows, mh, ext + trOff, cols, wide);
    if (g.replicate) {
      std::fill(ext, ext + trOff, ext[trOff]);
      std::fill(ext + trOff + width, ext + g.extW, ext[trOff + width - 1]);
    }
    PickWindowN<kMax>(taps, mw, Row(g.dst, g.dstStep, y), width, wide);
  }
}

}  // namespace

int64_t RectMinMaxSlotFloats(int width, ImageSize mask, bool replicate,
                             int64_t budgetFloats) noexcept {
  return PlanOf(width, mask, replicate, budgetFloats).slotFloats;
}

void RectMinMax(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                ImageSize mask, ImagePoint anchor, bool replicate, bool isMax, uint8_t* buffer,
                int layoutWidth, int64_t budgetFloats) noexcept {
  const Plan plan = PlanOf(layoutWidth, mask, replicate, budgetFloats);
  if (replicate) {
    // With replicated edges a window reaching more than the region's extent past its pixel
    // sees nothing more: cut the reach on each side to width - 1 (height - 1). Every pick
    // lets the later of two equal values through, so the result is the one the whole
    // window gives, to the sign of a zero.
    const int left = std::min(anchor.x, roi.width - 1);
    const int right = int(std::min<int64_t>(int64_t(mask.width) - 1 - anchor.x, roi.width - 1));
    const int up = std::min(anchor.y, roi.height - 1);
    const int down = int(std::min<int64_t>(int64_t(mask.height) - 1 - anchor.y, roi.height - 1));
    mask = ImageSize{left + right + 1, up + down + 1};
    anchor = ImagePoint{left, up};
  }
  const int extW = roi.width + mask.width - 1;
  const Geometry g{{src, srcStep, dst, dstStep, roi, mask, anchor},
                   replicate,
                   extW,
                   int(AlignFloats(extW)),
                   plan};
  const int chunks = std::min(ScratchSlots(), roi.height);
  const int64_t bytesPerChunk = int64_t(roi.height / chunks + 1) * roi.width * 12;
  ForRowBlocks(chunks, bytesPerChunk, [&](int c0, int c1) {
    for (int c = c0; c < c1; ++c) {
      int y0, y1;
      ChunkRows(roi.height, chunks, c, y0, y1);
      float* slot = SlotOf(buffer, plan.slotFloats, c);
      const bool small = mask.width <= kDirectMaxSide && mask.height <= kDirectMaxSide;
      if (small && isMax)
        ProcessSmallChunk<true>(g, y0, y1, slot);
      else if (small)
        ProcessSmallChunk<false>(g, y0, y1, slot);
      else if (isMax)
        ProcessChunk<true>(g, y0, y1, slot);
      else
        ProcessChunk<false>(g, y0, y1, slot);
    }
  });
}

}  // namespace kit

namespace {

IppStatus FilterBufferSize(int roiWidth, ImageSize mask, int* bufferSize) noexcept {
  if (bufferSize == nullptr) return kit::KitError(kStsNullPtrErr);
  if (roiWidth <= 0) return kit::KitError(kStsSizeErr);
  if (mask.width <= 0 || mask.height <= 0) return kit::KitError(kStsMaskSizeErr);
  const int64_t bytes =
      kit::SlotBytes(kit::RectMinMaxSlotFloats(roiWidth, mask, true), kit::ScratchSlots());
  if (bytes < 0) return kit::KitError(kStsMaskSizeErr);
  *bufferSize = int(bytes);
  return kStsNoErr;
}

IppStatus RectFilter(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                     ImageSize mask, ImagePoint anchor, uint8_t* buffer, bool isMax) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst, buffer}, roi, {srcStep, dstStep})) return st;
  if (mask.width <= 0 || mask.height <= 0) return kit::KitError(kStsMaskSizeErr);
  if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height)
    return kit::KitError(kStsAnchorErr);
  kit::RectMinMax(src, srcStep, dst, dstStep, roi, mask, anchor, true, isMax, buffer, roi.width);
  return kStsNoErr;
}

}  // namespace

IppStatus GetMinFilterBufferSize32f(int roiWidth, ImageSize maskSize, int* bufferSize) noexcept {
  return FilterBufferSize(roiWidth, maskSize, bufferSize);
}

IppStatus GetMaxFilterBufferSize32f(int roiWidth, ImageSize maskSize, int* bufferSize) noexcept {
  return FilterBufferSize(roiWidth, maskSize, bufferSize);
}

IppStatus MinFilterReplicate32f(const float* src, int srcStep, float* dst, int dstStep,
                                ImageSize roi, ImageSize maskSize, ImagePoint anchor,
                                uint8_t* buffer) noexcept {
  return RectFilter(src, srcStep, dst, dstStep, roi, maskSize, anchor, buffer, false);
}

IppStatus MaxFilterReplicate32f(const float* src, int srcStep, float* dst, int dstStep,
                                ImageSize roi, ImageSize maskSize, ImagePoint anchor,
                                uint8_t* buffer) noexcept {
  return RectFilter(src, srcStep, dst, dstStep, roi, maskSize, anchor, buffer, true);
}
