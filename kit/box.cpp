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

struct BoxJob : kit::WindowJob {
  BorderKind border;
  float value;
  int extW;
  int64_t extWa;
};

// One chunk's scratch: the ring, the halo rows (the window rows outside the chunk, copied
// before any chunk writes), the column sums, the column counts of non-finite samples, one
// row of window sums and a flag per ring row telling whether it holds a non-finite sample.
struct Layout {
  int64_t ring, halo, sums, bad, windowSums, ringFlags, total;
};

Layout LayoutOf(int width, ImageSize mask) noexcept {
  const int64_t extWa = AlignFloats(int64_t(width) + mask.width - 1);
  Layout l;
  l.ring = 0;
  l.halo = l.ring + extWa * (mask.height + 1);
  l.sums = l.halo + extWa * (mask.height - 1);
  l.bad = l.sums + extWa * 2;
  l.windowSums = l.bad + extWa;
  l.ringFlags = l.windowSums + AlignFloats(int64_t(width) * 2);
  l.total = l.ringFlags + AlignFloats(int64_t(mask.height) + 1);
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

// v - v is 0 for finite v and NaN for infinities and NaN.
inline bool Finite(float v) noexcept { return v - v == 0.0f; }

// An integer test, so the loop vectorises: all exponent bits set is an infinity or NaN.
bool AllFinite(const float* row, int n) noexcept {
  uint32_t any = 0;
  for (int c = 0; c < n; ++c) {
    uint32_t u;
    std::memcpy(&u, row + c, 4);
    any |= uint32_t((u & 0x7f800000u) == 0x7f800000u);
  }
  return any == 0;
}

// sums += add - sub (sub may be null), for rows without non-finite samples.
void SlideColumns(double* __restrict sums, const float* __restrict sub,
                  const float* __restrict add, int n) noexcept {
  if (sub == nullptr) {
    for (int c = 0; c < n; ++c) sums[c] = sums[c] + double(add[c]);
    return;
  }
  for (int c = 0; c < n; ++c) sums[c] = (sums[c] - double(sub[c])) + double(add[c]);
}

// The same when either row holds a non-finite sample: those stay out of the sums and are
// counted in `bad` instead.
void SlideColumnsCounting(double* sums, int32_t* bad, const float* sub, const float* add,
                          int n) noexcept {
  for (int c = 0; c < n; ++c) {
    const float a = add[c];
    const bool fa = Finite(a);
    double v = sums[c];
    int32_t b = bad[c] + (fa ? 0 : 1);
    if (sub != nullptr) {
      const float s = sub[c];
      const bool fs = Finite(s);
      v = v - (fs ? double(s) : 0.0);
      b -= fs ? 0 : 1;
    }
    sums[c] = v + (fa ? double(a) : 0.0);
    bad[c] = b;
  }
}

// Output row from the column sums. Four stretches of the row run their sliding sums side
// by side, so the additions do not wait on each other.
void EmitRow(const BoxJob& j, const double* sums, double* windowSums, float* out) noexcept {
  const int width = j.roi.width, mw = j.mask.width;
  constexpr int kStretches = 4;
  const int len = width / kStretches;
  double s[kStretches];
  for (int k = 0; k < kStretches; ++k) {
    s[k] = 0.0;
    for (int c = 0; c < mw; ++c) s[k] += sums[k * len + c];
  }
  for (int i = 0; i < len; ++i)
    for (int k = 0; k < kStretches; ++k) {
      const int x = k * len + i;
      windowSums[x] = s[k];
      s[k] += sums[x + mw] - sums[x];
    }
  // The last stretch takes the remainder.
  double last = s[kStretches - 1];
  if (len == 0) {
    last = 0.0;
    for (int c = 0; c < mw; ++c) last += sums[c];
  }
  for (int x = kStretches * len; x < width; ++x) {
    windowSums[x] = last;
    last += sums[x + mw] - sums[x];
  }
  const double inv = 1.0 / (double(mw) * double(j.mask.height));
  for (int x = 0; x < width; ++x) out[x] = float(windowSums[x] * inv);
}

// Output row when some window row holds a non-finite sample: windows that hold one are
// summed directly from the ring (window rows e0 .. e0 + mask.height - 1).
void EmitRowCounting(const BoxJob& j, const double* sums, const int32_t* bad, const float* ring,
                     int e0, float* out) noexcept {
  const int width = j.roi.width, mw = j.mask.width, mh = j.mask.height;
  const double inv = 1.0 / (double(mw) * double(mh));
  double s = 0.0;
  int32_t b = 0;
  for (int c = 0; c < mw; ++c) {
    s += sums[c];
    b += bad[c];
  }
  for (int x = 0;; ++x) {
    if (b == 0) {
      out[x] = float(s * inv);
    } else {
      double d = 0.0;
      for (int r = 0; r < mh; ++r) {
        const float* row = ring + ((e0 + r) % (mh + 1)) * j.extWa + x;
        for (int c = 0; c < mw; ++c) d += double(row[c]);
      }
      out[x] = float(d * inv);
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
  auto* windowSums = reinterpret_cast<double*>(slot + l.windowSums);
  auto* ringBad = reinterpret_cast<int32_t*>(slot + l.ringFlags);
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
    ringBad[e % (mh + 1)] = AllFinite(out, j.extW) ? 0 : 1;
    return out;
  };
  // Window rows holding a non-finite sample; while there are none the plain paths serve.
  int badRows = 0;
  auto slide = [&](int leavingE, int enteringE) {
    const float* leaving = leavingE < 0 ? nullptr : ring + (leavingE % (mh + 1)) * j.extWa;
    const float* entering = build(enteringE);
    const int leavingBad = leavingE < 0 ? 0 : ringBad[leavingE % (mh + 1)];
    const int enteringBad = ringBad[enteringE % (mh + 1)];
    if (leavingBad + enteringBad == 0)
      SlideColumns(sums, leaving, entering, j.extW);
    else
      SlideColumnsCounting(sums, bad, leaving, entering, j.extW);
    badRows += enteringBad - leavingBad;
  };
  std::fill(sums, sums + j.extW, 0.0);
  std::fill(bad, bad + j.extW, 0);
  for (int e = 0; e < mh; ++e) slide(-1, e);
  for (int o = 0;; ++o) {
    float* out = Row(j.dst, j.dstStep, y0 + o);
    if (badRows == 0)
      EmitRow(j, sums, windowSums, out);
    else
      EmitRowCounting(j, sums, bad, ring, o, out);
    if (o + 1 == n) break;
    slide(o, o + mh);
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
  const ImagePoint anchor{(maskSize.width - 1) / 2, (maskSize.height - 1) / 2};
  const BoxJob j{{src, srcStep, dst, dstStep, roi, maskSize, anchor},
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
