// Box mean by running sums: per-column window sums in double slide down the rows, and a
// running row sum slides along each row, so the cost does not grow with the window.
// Non-finite samples are kept out of the running sums and counted instead; a window that
// holds one is summed directly, so it gives what the direct sum gives (and one infinity
// does not spoil the rows after it).
//
// Two paths perform the same additions in the same order. The ring path copies every
// window row, border applied, into a ring of mask.height rows (which also lets the
// destination be the source); it serves windows whose ring stays small against the
// region. The runs path reads the rows where they are and treats the rows and columns a
// window repeats past the region (replicated edges, a constant border) as runs of one
// value, added by RepeatAdd in a few steps however long the run: its cost and buffer
// are the region's whatever the window.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/internal/box_paths.h"
#include "kit/internal/checks.h"
#include "kit/internal/parallel.h"
#include "kit/internal/scratch.h"
#include "kit/kit_core.h"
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

// ---- Ring path ----

int64_t RingSlotFloats(ImageSize roi, ImageSize mask) noexcept {
  return LayoutOf(roi.width, mask).total;
}

void RunRing(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
             ImageSize maskSize, BorderKind border, float borderValue, uint8_t* buffer) noexcept {
  const int extW = roi.width + maskSize.width - 1;
  const ImagePoint anchor{(maskSize.width - 1) / 2, (maskSize.height - 1) / 2};
  const BoxJob j{{src, srcStep, dst, dstStep, roi, maskSize, anchor},
                 border,
                 border == kBorderConst ? borderValue : 0.0f,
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
}

// ---- Runs path ----

// Where a window's rows and columns come from. Ext column c (pixel c - ax of its row) maps
// to a distinct column: every ext column of one distinct column holds the same value in
// every window row, so their column sums are the same bits and one serves them all. Ext
// row e of a chunk starting at y0 reads source row y0 - ay + e through its row key.
struct RunsJob {
  const float* src;
  int srcStep;
  const float* copy;  // the region as it was, when the destination overlaps it
  int copyStep;
  float* dst;
  int dstStep;
  ImageSize roi;
  int64_t mw, mh, ax, ay;
  int64_t extW;  // roi.width + mw - 1
  BorderKind border;
  float value;
  int D;  // distinct columns: the region's (plus the constant's); every ext column in memory
  double inv;
  const uint8_t* rowBad;  // per region row: it holds a non-finite sample
};

int64_t ColumnOf(const RunsJob& j, int64_t c) noexcept {
  if (j.border == kBorderInMem) return c;
  const int64_t x = c - j.ax;
  if (j.border == kBorderReplicate) return std::clamp<int64_t>(x, 0, j.roi.width - 1);
  return x >= 0 && x < j.roi.width ? x : j.roi.width;
}

// The row a source row reads: itself, its nearest region row, or -1 for the constant row.
int64_t RowKeyOf(const RunsJob& j, int64_t sy) noexcept {
  if (j.border == kBorderReplicate) return std::clamp<int64_t>(sy, 0, j.roi.height - 1);
  if (j.border == kBorderConst) return sy >= 0 && sy < j.roi.height ? sy : -1;
  return sy;
}

// Source rows sy, sy + 1, ... (at most `most`) that share sy's row key.
int64_t RunLength(const RunsJob& j, int64_t sy, int64_t most) noexcept {
  const int64_t h = j.roi.height;
  if (j.border == kBorderReplicate) {
    if (sy <= 0) return std::min(most, 1 - sy);
    if (sy >= h - 1) return most;
  } else if (j.border == kBorderConst) {
    if (sy < 0) return std::min(most, -sy);
    if (sy >= h) return most;
  }
  return 1;
}

// Region pixel (x, y) as it was before any output was written.
inline float RegionPixel(const RunsJob& j, int64_t x, int64_t y) noexcept {
  return j.copy != nullptr ? Row(j.copy, j.copyStep, int(y))[x] : Row(j.src, j.srcStep, int(y))[x];
}

// Value of a distinct column in the row with this key.
float CellOf(const RunsJob& j, int64_t key, int64_t col) noexcept {
  if (j.border == kBorderInMem) {
    const int64_t x = col - j.ax;
    if (j.copy != nullptr && key >= 0 && key < j.roi.height && x >= 0 && x < j.roi.width)
      return RegionPixel(j, x, key);
    return Row(j.src, j.srcStep, int(key))[x];
  }
  if (key < 0 || col == j.roi.width) return j.value;
  return RegionPixel(j, col, key);
}

// The distinct columns of the row with this key into out. True when the window row it
// stands for holds a non-finite sample.
bool LoadRow(const RunsJob& j, int64_t key, float* out) noexcept {
  const int w = j.roi.width;
  if (j.border == kBorderInMem) {
    const float* mem = Row(j.src, j.srcStep, int(key)) - j.ax;
    std::memcpy(out, mem, sizeof(float) * size_t(j.extW));
    if (j.copy != nullptr && key >= 0 && key < j.roi.height)
      std::memcpy(out + j.ax, Row(j.copy, j.copyStep, int(key)), sizeof(float) * size_t(w));
    return !AllFinite(out, j.D);
  }
  if (key < 0) {
    std::fill(out, out + j.D, j.value);
    return !Finite(j.value);
  }
  const float* row =
      j.copy != nullptr ? Row(j.copy, j.copyStep, int(key)) : Row(j.src, j.srcStep, int(key));
  std::memcpy(out, row, sizeof(float) * size_t(w));
  if (j.border == kBorderReplicate) return !AllFinite(out, w);
  out[w] = j.value;
  // The constant fills the window row's ends only when the window is wider than a pixel.
  return !AllFinite(out, w) || (j.mw > 1 && !Finite(j.value));
}

// s plus the column sums of ext columns a .. b - 1, added one at a time in that order.
double SumColumns(const RunsJob& j, const double* sums, double s, int64_t a, int64_t b) noexcept {
  if (j.border == kBorderInMem) {
    for (int64_t c = a; c < b; ++c) s += sums[c];
    return s;
  }
  const int64_t left = j.ax, right = j.ax + j.roi.width;  // the region's ext columns
  const int64_t leftCol = j.border == kBorderReplicate ? 0 : j.roi.width;
  const int64_t rightCol = j.border == kBorderReplicate ? j.roi.width - 1 : j.roi.width;
  if (a < left) s = kit::RepeatAdd(s, sums[leftCol], std::min(b, left) - a);
  for (int64_t c = std::max(a, left); c < std::min(b, right); ++c) s += sums[c - left];
  if (b > right) s = kit::RepeatAdd(s, sums[rightCol], b - std::max(a, right));
  return s;
}

// The same for the non-finite counts, in exact integers.
int64_t CountColumns(const RunsJob& j, const int32_t* bad, int64_t a, int64_t b) noexcept {
  if (j.border == kBorderInMem) {
    int64_t n = 0;
    for (int64_t c = a; c < b; ++c) n += bad[c];
    return n;
  }
  const int64_t left = j.ax, right = j.ax + j.roi.width;
  const int64_t leftCol = j.border == kBorderReplicate ? 0 : j.roi.width;
  const int64_t rightCol = j.border == kBorderReplicate ? j.roi.width - 1 : j.roi.width;
  int64_t n = 0;
  if (a < left) n += (std::min(b, left) - a) * bad[leftCol];
  for (int64_t c = std::max(a, left); c < std::min(b, right); ++c) n += bad[c - left];
  if (b > right) n += (b - std::max(a, right)) * bad[rightCol];
  return n;
}

// A row `count` times into the column sums, non-finite samples counted instead.
void AddRowRepeatedly(double* sums, int32_t* bad, const float* row, int n, int64_t count) noexcept {
  for (int c = 0; c < n; ++c) {
    const float a = row[c];
    const bool fa = Finite(a);
    sums[c] = kit::RepeatAdd(sums[c], fa ? double(a) : 0.0, count);
    if (!fa) bad[c] += int32_t(count);
  }
}

// The ring path's EmitRow: four stretches of the row, each from its own running sum.
void RunsEmitRow(const RunsJob& j, const double* sums, double* windowSums, float* out) noexcept {
  const int width = j.roi.width;
  constexpr int kStretches = 4;
  const int len = width / kStretches;
  auto at = [&](int64_t c) { return sums[ColumnOf(j, c)]; };
  double s[kStretches] = {};
  if (len > 0) {
    for (int k = 0; k < kStretches; ++k)
      s[k] = SumColumns(j, sums, 0.0, int64_t(k) * len, int64_t(k) * len + j.mw);
    for (int i = 0; i < len; ++i)
      for (int k = 0; k < kStretches; ++k) {
        const int x = k * len + i;
        windowSums[x] = s[k];
        if (x + 1 < width) s[k] += at(x + j.mw) - at(x);
      }
  }
  // The last stretch takes the remainder.
  double last = len > 0 ? s[kStretches - 1] : SumColumns(j, sums, 0.0, 0, j.mw);
  for (int x = kStretches * len; x < width; ++x) {
    windowSums[x] = last;
    if (x + 1 < width) last += at(x + j.mw) - at(x);
  }
  for (int x = 0; x < width; ++x) out[x] = float(windowSums[x] * j.inv);
}

// Direct sum of the window of output (x, y), which holds a non-finite sample. Once the
// sum is not finite, finite samples no longer change it and a sample seen before adds
// nothing new: visiting each distinct cell once, and only the non-finite ones, gives the
// sum the ring path's loop over every cell gives.
double DirectSum(const RunsJob& j, int x, int y) noexcept {
  double d = 0.0;
  auto visit = [&](float v) {
    if (!Finite(v)) d += double(v);
    return std::isnan(d);
  };
  const int64_t left = j.ax, right = j.ax + j.roi.width;
  for (int64_t r = 0; r < j.mh;) {
    const int64_t sy = int64_t(y) - j.ay + r;
    const int64_t key = RowKeyOf(j, sy);
    r += RunLength(j, sy, j.mh - r);
    if (j.border != kBorderInMem) {
      const bool valueCells = j.border == kBorderConst && !Finite(j.value);
      if (key >= 0 && !j.rowBad[key] && !valueCells) continue;
      if (key < 0) {
        if (visit(j.value)) return d;
        continue;
      }
    }
    const int64_t a = x, b = int64_t(x) + j.mw;
    if (j.border == kBorderInMem) {
      for (int64_t c = a; c < b; ++c)
        if (visit(CellOf(j, key, c))) return d;
      continue;
    }
    if (a < left && visit(CellOf(j, key, ColumnOf(j, a)))) return d;
    for (int64_t c = std::max(a, left); c < std::min(b, right); ++c)
      if (visit(CellOf(j, key, c - left))) return d;
    if (b > right && visit(CellOf(j, key, ColumnOf(j, b - 1)))) return d;
  }
  return d;
}

// The ring path's EmitRowCounting: one running sum along the row, windows that hold a
// non-finite sample summed directly.
void RunsEmitRowCounting(const RunsJob& j, const double* sums, const int32_t* bad, int y,
                         float* out) noexcept {
  const int width = j.roi.width;
  double s = SumColumns(j, sums, 0.0, 0, j.mw);
  int64_t b = CountColumns(j, bad, 0, j.mw);
  for (int x = 0;; ++x) {
    out[x] = float((b == 0 ? s : DirectSum(j, x, y)) * j.inv);
    if (x + 1 == width) break;
    const int64_t leave = ColumnOf(j, x), enter = ColumnOf(j, x + j.mw);
    s += sums[enter] - sums[leave];
    b += int64_t(bad[enter]) - bad[leave];
  }
}

// Per-chunk scratch of the runs path.
struct RunsSlot {
  double* sums;
  int32_t* bad;
  float* rowA;
  float* rowB;
  double* windowSums;
};

int64_t RunsSlotFloats(int64_t distinct, int width) noexcept {
  return AlignFloats(2 * distinct) + AlignFloats(distinct) * 3 + AlignFloats(2 * int64_t(width));
}

RunsSlot RunsSlotAt(float* slot, int64_t distinct) noexcept {
  RunsSlot s;
  s.sums = reinterpret_cast<double*>(slot);
  s.bad = reinterpret_cast<int32_t*>(slot + AlignFloats(2 * distinct));
  s.rowA = slot + AlignFloats(2 * distinct) + AlignFloats(distinct);
  s.rowB = s.rowA + AlignFloats(distinct);
  s.windowSums = reinterpret_cast<double*>(s.rowB + AlignFloats(distinct));
  return s;
}

// Rows [y0, y1): the ring path's ProcessChunk, with window rows read where they are and
// the repeats of one row added as a run.
void RunsChunk(const RunsJob& j, int y0, int y1, RunsSlot t) noexcept {
  const int n = y1 - y0;
  std::fill(t.sums, t.sums + j.D, 0.0);
  std::fill(t.bad, t.bad + j.D, 0);
  int64_t badRows = 0;
  for (int64_t e = 0; e < j.mh;) {
    const int64_t sy = y0 - j.ay + e;
    const int64_t count = RunLength(j, sy, j.mh - e);
    const bool rowBad = LoadRow(j, RowKeyOf(j, sy), t.rowA);
    if (count > 1)
      AddRowRepeatedly(t.sums, t.bad, t.rowA, j.D, count);
    else if (rowBad)
      SlideColumnsCounting(t.sums, t.bad, nullptr, t.rowA, j.D);
    else
      SlideColumns(t.sums, nullptr, t.rowA, j.D);
    badRows += rowBad ? count : 0;
    e += count;
  }
  for (int o = 0;; ++o) {
    float* out = Row(j.dst, j.dstStep, y0 + o);
    if (badRows == 0)
      RunsEmitRow(j, t.sums, t.windowSums, out);
    else
      RunsEmitRowCounting(j, t.sums, t.bad, y0 + o, out);
    if (o + 1 == n) break;
    const int64_t sy = y0 - j.ay + o;
    const bool leavingBad = LoadRow(j, RowKeyOf(j, sy), t.rowA);
    const bool enteringBad = LoadRow(j, RowKeyOf(j, sy + j.mh), t.rowB);
    if (!leavingBad && !enteringBad)
      SlideColumns(t.sums, t.rowA, t.rowB, j.D);
    else
      SlideColumnsCounting(t.sums, t.bad, t.rowA, t.rowB, j.D);
    badRows += int64_t(enteringBad) - int64_t(leavingBad);
  }
}

// Shared part of the runs buffer: the region's copy, then a flag per region row.
int64_t RunsCopyFloats(ImageSize roi) noexcept {
  return AlignFloats(roi.width) * roi.height;
}
int64_t RunsFlagFloats(ImageSize roi) noexcept { return AlignFloats(roi.height / 4 + 1); }

// True when the rows of two planes over a region have a byte in common.
bool Overlap(const float* a, int aStep, const float* b, int bStep, ImageSize roi) noexcept {
  auto lo = [](const float* p) { return reinterpret_cast<uintptr_t>(p); };
  auto hi = [&](const float* p, int step) {
    return lo(p) + uintptr_t(int64_t(step) * (roi.height - 1) + int64_t(roi.width) * 4);
  };
  return lo(a) < hi(b, bStep) && lo(b) < hi(a, aStep);
}

IppStatus RunRuns(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                  ImageSize mask, BorderKind border, float value, uint8_t* buffer) noexcept {
  const int slots = kit::ScratchSlots();
  const int64_t distinct = roi.width + 1;
  auto* base =
      reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(buffer) + 63) & ~uintptr_t(63));
  float* copy = base;
  auto* rowBad = reinterpret_cast<uint8_t*>(base + RunsCopyFloats(roi));
  float* slots0 = base + RunsCopyFloats(roi) + RunsFlagFloats(roi);

  RunsJob j{};
  j.src = src;
  j.srcStep = srcStep;
  j.dst = dst;
  j.dstStep = dstStep;
  j.roi = roi;
  j.mw = mask.width;
  j.mh = mask.height;
  j.ax = (int64_t(mask.width) - 1) / 2;
  j.ay = (int64_t(mask.height) - 1) / 2;
  j.extW = int64_t(roi.width) + mask.width - 1;
  j.border = border;
  j.value = value;
  // A replicated edge adds no column; a constant border adds one, the constant's.
  j.D = border == kBorderReplicate ? roi.width : int(distinct);
  j.inv = 1.0 / (double(mask.width) * double(mask.height));
  j.rowBad = rowBad;
  // A destination over the region is written while rows are still to be read: they are
  // read from a copy taken first.
  const int64_t rowBytes = int64_t(roi.width) * 4;
  if (Overlap(src, srcStep, dst, dstStep, roi)) {
    j.copy = copy;
    j.copyStep = int(AlignFloats(roi.width) * 4);
    kit::ForRowBlocks(roi.height, rowBytes * 2, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y)
        std::memcpy(Row(copy, j.copyStep, y), Row(src, srcStep, y), size_t(rowBytes));
    });
  }
  if (border != kBorderInMem)
    kit::ForRowBlocks(roi.height, rowBytes, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) rowBad[y] = AllFinite(Row(src, srcStep, y), roi.width) ? 0 : 1;
    });
  // Every ext column is distinct when the border is read from memory; its column sums
  // take the width of the frame the caller provides, so they are allocated here.
  int64_t slotFloats = RunsSlotFloats(distinct, roi.width);
  float* slotBase = slots0;
  void* own = nullptr;
  if (border == kBorderInMem) {
    slotFloats = RunsSlotFloats(j.extW, roi.width);
    const int64_t bytes = kit::SlotBytes(slotFloats, slots);
    if (bytes < 0 || (own = KitMalloc(int(bytes))) == nullptr)
      return kit::KitError(kStsMemAllocErr);
    slotBase = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(own) + 63) & ~uintptr_t(63));
    j.D = int(j.extW);
  }
  const int chunks = std::min(slots, roi.height);
  const int64_t bytesPerChunk = int64_t(roi.height / chunks + 1) * j.D * 24;
  kit::ForRowBlocks(chunks, bytesPerChunk, [&](int c0, int c1) {
    for (int c = c0; c < c1; ++c) {
      int y0, y1;
      kit::ChunkRows(roi.height, chunks, c, y0, y1);
      RunsChunk(j, y0, y1, RunsSlotAt(slotBase + AlignFloats(slotFloats) * c, j.D));
    }
  });
  KitFree(own);
  return kStsNoErr;
}

// Past this many floats a side, a ring would not be small against any region.
constexpr int64_t kRingSideLimit = int64_t(1) << 24;
// The ring's buffer may take this much, or the region's bytes when they are more.
constexpr int64_t kRingFloorBytes = int64_t(16) << 20;

}  // namespace

namespace kit {

namespace {

inline uint64_t BitsOf(double d) noexcept {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

inline double DoubleOf(uint64_t b) noexcept {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

constexpr uint64_t kFraction = (uint64_t(1) << 52) - 1;

}  // namespace

double RepeatAdd(double s, double v, int64_t k) noexcept {
  constexpr int64_t kLo = int64_t(1) << 52, kHi = (int64_t(1) << 53) - 1;
  constexpr uint64_t kExponent = uint64_t(0x7ff) << 52;
  if (k <= 0) return s;
  if (v == 0.0) return s + v;  // once, and then it changes nothing
  // Every partial sum exact (s and v whole multiples of 2^q, and no partial sum reaching
  // 2^(53 + q)): the run is s + k v.
  auto lowBit = [](double x) {
    const uint64_t b = BitsOf(x);
    const int exponent = int((b >> 52) & 0x7ff);
    return exponent - 1075 + __builtin_ctzll((b & kFraction) | (uint64_t(1) << 52));
  };
  const uint64_t se = (BitsOf(s) >> 52) & 0x7ff, ve = (BitsOf(v) >> 52) & 0x7ff;
  const bool normal = ve > 0 && ve < 0x7ff && se < 0x7ff && (se > 0 || BitsOf(s) << 1 == 0);
  if (normal && k < (int64_t(1) << 53)) {
    const int q = se > 0 ? std::min(lowBit(s), lowBit(v)) : lowBit(v);
    const double bound = (std::fabs(s) + double(k) * std::fabs(v)) * (1.0 + 0x1p-40);
    if (q > -1000 && q < 900 && bound < std::ldexp(1.0, 53 + q)) return s + double(k) * v;
  }
  while (k > 0) {
    // Within one binade of s every sum rounds on one grid, that of u = ulp(s): in units of
    // u, s is an integer m and each addition adds the nearest integer to w = v / u, or at
    // a tie the one that leaves m even (after the first, every tie adds the even one). So
    // up to the binade's edge the run is integer arithmetic. Rounding is symmetric: a
    // negative s is handled as its mirror.
    const uint64_t exponent = (BitsOf(s) >> 52) & 0x7ff;
    if (exponent >= 64 && exponent < 2000 && std::fabs(v) <= std::fabs(s) * 0.25) {
      const uint64_t sign = BitsOf(s) & ~(kFraction | kExponent);
      // w = v / u, exact: u is a power of two, and w no smaller than a normal double here.
      const double w = (sign != 0 ? -v : v) * DoubleOf((2098 - exponent) << 52);
      int64_t lo = int64_t(w);  // |w| < 2^52, so w - lo is exact
      if (double(lo) > w) --lo;
      const int64_t hi = lo + (double(lo) != w ? 1 : 0);
      auto inside = [&](int64_t m) { return m + lo >= kLo && m + hi <= kHi; };
      auto value = [&](int64_t m) {
        return DoubleOf(sign | (exponent << 52) | (uint64_t(m) & kFraction));
      };
      int64_t m = int64_t((BitsOf(s) & kFraction) | (uint64_t(1) << 52));
      if (std::fabs(w) > 0.5 && inside(m)) {
        const double frac = w - double(lo);
        int64_t d = frac < 0.5 ? lo : hi;
        if (frac == 0.5) {
          m += ((m + lo) & 1) == 0 ? lo : hi;
          --k;
          d = (lo & 1) == 0 ? lo : hi;
          if (k == 0 || !inside(m)) {
            s = value(m);
            continue;
          }
        }
        // Further additions while the sum before each stays inside the binade.
        const int64_t room = d > 0 ? (kHi - hi - m) / d : (m + lo - kLo) / -d;
        const int64_t steps = std::min(room + 1, k);
        k -= steps;
        s = value(m + steps * d);
        continue;
      }
    }
    const double t = s + v;
    --k;
    // Adding v no longer changes s: nor will it later.
    if (std::isnan(t) || BitsOf(t) == BitsOf(s)) return t;
    s = t;
  }
  return s;
}

BoxPath BoxPathFor(ImageSize roi, ImageSize mask) noexcept {
  const int64_t extW = int64_t(roi.width) + mask.width - 1;
  if (extW > kRingSideLimit || mask.height > kRingSideLimit) return BoxPath::kRuns;
  const int64_t ring = SlotBytes(RingSlotFloats(roi, mask), ScratchSlots());
  const int64_t region = int64_t(roi.width) * roi.height * 4;
  return ring >= 0 && ring <= std::max(kRingFloorBytes, region) ? BoxPath::kRing : BoxPath::kRuns;
}

int64_t BoxBufferBytes(BoxPath path, ImageSize roi, ImageSize mask) noexcept {
  if (path == BoxPath::kRing) return SlotBytes(RingSlotFloats(roi, mask), ScratchSlots());
  const int64_t perSlot = AlignFloats(RunsSlotFloats(int64_t(roi.width) + 1, roi.width));
  const int64_t floats = RunsCopyFloats(roi) + RunsFlagFloats(roi) + perSlot * ScratchSlots();
  const int64_t bytes = floats * 4 + 64;
  return bytes > INT32_MAX ? -1 : bytes;
}

IppStatus BoxMean(BoxPath path, const float* src, int srcStep, float* dst, int dstStep,
                  ImageSize roi, ImageSize mask, BorderKind border, float borderValue,
                  uint8_t* buffer) noexcept {
  if (path == BoxPath::kRuns)
    return RunRuns(src, srcStep, dst, dstStep, roi, mask, border, borderValue, buffer);
  RunRing(src, srcStep, dst, dstStep, roi, mask, border, borderValue, buffer);
  return kStsNoErr;
}

}  // namespace kit

IppStatus GetBoxFilterBufferSize(ImageSize roi, ImageSize maskSize, int sampleType,
                                 int channels, int* bufferSize) noexcept {
  if (bufferSize == nullptr) return kit::KitError(kStsNullPtrErr);
  if (roi.width <= 0 || roi.height <= 0) return kit::KitError(kStsSizeErr);
  if (maskSize.width <= 0 || maskSize.height <= 0) return kit::KitError(kStsMaskSizeErr);
  if (sampleType != kSampleType32f) return kit::KitError(kStsDataTypeErr);
  if (channels != 1) return kit::KitError(kStsChannelErr);
  const int64_t bytes = kit::BoxBufferBytes(kit::BoxPathFor(roi, maskSize), roi, maskSize);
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
  return kit::BoxMean(kit::BoxPathFor(roi, maskSize), src, srcStep, dst, dstStep, roi, maskSize,
                      border, border == kBorderConst ? *borderValue : 0.0f, buffer);
}
