// Box mean by running sums: per-column window sums in double slide down the rows, and a
// running row sum slides along each row, so the cost does not grow with the window. Every
// window row is first copied, border applied, into a ring of mask.height rows; the ring
// is also what lets the destination be the source. Non-finite samples are kept out of the
// running sums and counted instead; a window that holds one is summed directly, so it
// gives what the direct sum gives (and one infinity does not spoil the rows after it).
#include <algorithm>
#include <cstring>

#include "kit/internal/checks.h"
#include "kit/internal/parallel.h"
#include "kit/internal/scratch.h"
#include "kit/kit_filters.h"

namespace {

using kit::AlignFloats;
using kit::Row;

struct BoxJob {
  const float* src;
  int srcStep;
  float* dst;
  int dstStep;
  ImageSize roi;
  ImageSize mask;
  ImagePoint anchor;
  BorderKind border;
  float value;
  int extW;
  int64_t extWa;
};

// One chunk's scratch: the ring, the halo rows (the window rows outside the chunk, copied
// before any chunk writes), the column sums and the column counts of non-finite samples.
struct Layout {
  int64_t ring, halo, sums, bad, total;
};

Layout LayoutOf(int width, ImageSize mask) noexcept {
  const int64_t extWa = AlignFloats(int64_t(width) + mask.width - 1);
  Layout l;
  l.ring = 0;
  l.halo = l.ring + extWa * (mask.height + 1);
  l.sums = l.halo + extWa * (mask.height - 1);
  l.bad = l.sums + extWa * 2;
  l.total = l.bad + extWa;
  return l;
}

// Border-extended source row sy: extW floats, pixel x at index x + anchor.x.
void BuildRow(const BoxJob& j, int sy, float* out) noexcept {
  const int width = j.roi.width, ax = j.anchor.x;
  if (j.border == kBorderInMem) {
    std::memcpy(out, Row(j.src, j.srcStep, sy) - ax, sizeof(float) * size_t(j.extW));
    return;
  }
  if (j.border == kBorderConst && (sy < 0 || sy >= j.roi.height)) {
    std::fill(out, out + j.extW, j.value);
    return;
  }
  const float* s = Row(j.src, j.srcStep, std::clamp(sy, 0, j.roi.height - 1));
  const bool rep = j.border == kBorderReplicate;
  std::fill(out, out + ax, rep ? s[0] : j.value);
  std::memcpy(out + ax, s, sizeof(float) * size_t(width));
  std::fill(out + ax + width, out + j.extW, rep ? s[width - 1] : j.value);
}

inline bool Finite(float v) noexcept { return v - v == 0.0f; }

// sums += finite part of `add` - finite part of `sub` (sub may be null); bad likewise.
void SlideColumns(double* sums, int32_t* bad, const float* sub, const float* add,
                  int n) noexcept {
  if (sub == nullptr) {
    for (int c = 0; c < n; ++c) {
      const float a = add[c];
      const bool fa = Finite(a);
      sums[c] = sums[c] + (fa ? double(a) : 0.0);
      bad[c] += fa ? 0 : 1;
    }
    return;
  }
  for (int c = 0; c < n; ++c) {
    const float a = add[c], s = sub[c];
    const bool fa = Finite(a), fs = Finite(s);
    sums[c] = (sums[c] - (fs ? double(s) : 0.0)) + (fa ? double(a) : 0.0);
    bad[c] += (fa ? 0 : 1) - (fs ? 0 : 1);
  }
}

// Output row from the column sums; windows holding a non-finite sample are summed
// directly from the ring, whose window rows are e0 .. e0 + mask.height - 1.
void EmitRow(const BoxJob& j, const double* sums, const int32_t* bad, const float* ring,
             int e0, float* out) noexcept {
  const int width = j.roi.width, mw = j.mask.width, mh = j.mask.height;
  const double area = double(mw) * double(mh);
  double s = 0.0;
  int32_t b = 0;
  for (int c = 0; c < mw; ++c) {
    s += sums[c];
    b += bad[c];
  }
  for (int x = 0;; ++x) {
    if (b == 0) {
      out[x] = float(s / area);
    } else {
      double d = 0.0;
      for (int r = 0; r < mh; ++r) {
        const float* row = ring + ((e0 + r) % (mh + 1)) * j.extWa + x;
        for (int c = 0; c < mw; ++c) d += double(row[c]);
      }
      out[x] = float(d / area);
    }
    if (x + 1 == width) break;
    s += sums[x + mw] - sums[x];
    b += bad[x + mw] - bad[x];
  }
}

void ProcessChunk(const BoxJob& j, int y0, int y1, float* slot) noexcept {
  const Layout l = LayoutOf(j.roi.width, j.mask);
  const int mh = j.mask.height, ay = j.anchor.y, n = y1 - y0;
  float* ring = slot + l.ring;
  const float* halo = slot + l.halo;
  auto* sums = reinterpret_cast<double*>(slot + l.sums);
  auto* bad = reinterpret_cast<int32_t*>(slot + l.bad);
  // Window row e (source row y0 - ay + e) into its ring slot; the ring has one row more
  // than the window, so the row entering never overwrites the row leaving.
  auto build = [&](int e) -> const float* {
    float* out = ring + (e % (mh + 1)) * j.extWa;
    if (e < ay)
      std::memcpy(out, halo + e * j.extWa, sizeof(float) * size_t(j.extW));
    else if (e >= n + ay)
      std::memcpy(out, halo + (e - n) * j.extWa, sizeof(float) * size_t(j.extW));
    else
      BuildRow(j, y0 - ay + e, out);
    return out;
  };
  std::fill(sums, sums + j.extW, 0.0);
  std::fill(bad, bad + j.extW, 0);
  for (int e = 0; e < mh; ++e) SlideColumns(sums, bad, nullptr, build(e), j.extW);
  for (int o = 0;; ++o) {
    EmitRow(j, sums, bad, ring, o, Row(j.dst, j.dstStep, y0 + o));
    if (o + 1 == n) break;
    const float* leaving = ring + (o % (mh + 1)) * j.extWa;
    SlideColumns(sums, bad, leaving, build(o + mh), j.extW);
  }
}

}  // namespace

IppStatus GetBoxFilterBufferSize(ImageSize roi, ImageSize maskSize, int sampleType,
                                 int channels, int* bufferSize) noexcept {
  if (bufferSize == nullptr) return kit::KitError(kStsNullPtrErr);
  if (roi.width <= 0 || roi.height <= 0) return kit::KitError(kStsSizeErr);
  if (maskSize.width <= 0 || maskSize.height <= 0) return kit::KitError(kStsMaskSizeErr);
  if (sampleType != kSampleType32f) return kit::KitError(kStsDataTypeErr);
  if (channels != 1) return kit::KitError(kStsChannelErr);
  const int64_t bytes = kit::SlotBytes(LayoutOf(roi.width, maskSize).total, kit::ScratchSlots());
  if (bytes < 0) return kit::KitError(kStsMaskSizeErr);
  *bufferSize = int(bytes);
  return kStsNoErr;
}

IppStatus BoxMeanFilter32f(const float* src, int srcStep, float* dst, int dstStep,
                           ImageSize roi, ImageSize maskSize, BorderKind border,
                           const float* borderValue, uint8_t* buffer) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst, buffer}, roi, {srcStep, dstStep})) return st;
  if (border == kBorderConst && borderValue == nullptr) return kit::KitError(kStsNullPtrErr);
  if (maskSize.width <= 0 || maskSize.height <= 0) return kit::KitError(kStsMaskSizeErr);
  if (border != kBorderConst && border != kBorderReplicate && border != kBorderInMem)
    return kit::KitError(kStsBorderErr);
  const int extW = roi.width + maskSize.width - 1;
  const BoxJob j{src,
                 srcStep,
                 dst,
                 dstStep,
                 roi,
                 maskSize,
                 ImagePoint{(maskSize.width - 1) / 2, (maskSize.height - 1) / 2},
                 border,
                 border == kBorderConst ? *borderValue : 0.0f,
                 extW,
                 AlignFloats(extW)};
  const int64_t slotFloats = LayoutOf(roi.width, maskSize).total;
  const int chunks = std::min(kit::ScratchSlots(), roi.height);
  // Halo rows of every chunk, taken before any chunk writes (the destination may be the
  // source): rows above the chunk first, then rows below it.
  const int ay = j.anchor.y, mh = maskSize.height;
  for (int c = 0; c < chunks; ++c) {
    int y0, y1;
    kit::ChunkRows(roi.height, chunks, c, y0, y1);
    float* halo = kit::SlotOf(buffer, slotFloats, c) + LayoutOf(roi.width, maskSize).halo;
    for (int h = 0; h < mh - 1; ++h) {
      const int sy = h < ay ? y0 - ay + h : y1 + (h - ay);
      BuildRow(j, sy, halo + h * j.extWa);
    }
  }
  const int64_t bytesPerChunk = int64_t(roi.height / chunks + 1) * extW * 24;
  kit::ForRowBlocks(chunks, bytesPerChunk, [&](int c0, int c1) {
    for (int c = c0; c < c1; ++c) {
      int y0, y1;
      kit::ChunkRows(roi.height, chunks, c, y0, y1);
      ProcessChunk(j, y0, y1, kit::SlotOf(buffer, slotFloats, c));
    }
  });
  return kStsNoErr;
}
