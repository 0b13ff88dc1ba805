// Separable Gaussian of float planes. A band of rows filters its source rows horizontally
// into a ring of rows kept in column blocks, then runs the vertical pass block by block, so
// the window of ring rows it reads stays in cache. Separate planes are cut into more bands
// than threads, each band filtering its own halo rows. In place, each thread takes one band
// and the rows it reads from its neighbours (its halo) are filtered before a barrier, so a
// band may overwrite its own rows afterwards. With a replicated border, taps reaching past
// the far edge of a row or column always read the edge pixel, so they are folded into one
// term and the work stays bounded by the image, however large the kernel. A pixel's sum
// never depends on the band it falls in, so neither does the result on the thread count.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kit/internal/checks.h"
#include "kit/internal/gaussian_rows.h"
#include "kit/internal/parallel.h"
#include "kit/internal/simd128.h"
#include "kit/kit_core.h"
#include "kit/kit_gaussian.h"

namespace kit::gauss {
RowFns GaussianRowsAvx2();
RowFns GaussianRowsAvx512();
}  // namespace kit::gauss

namespace {

using kit::Row;
using kit::gauss::kBlockFloats;
using kit::gauss::kGroupFloats;
using kit::gauss::kRingStride;
using kit::gauss::kRowsPerCall;
using kit::gauss::RowFns;

// Largest radius the kit accepts: the set-up computes every tap once.
constexpr int64_t kMaxRadius = int64_t(1) << 26;
// Radii up to this keep every tap in the state (needed by the in-memory border); beyond it
// only the taps a replicated border can reach are kept.
constexpr int64_t kMaxStoredRadius = int64_t(1) << 20;
// Rows filtered horizontally per step: twice the radius within these bounds, so each ring
// row read by the vertical pass serves many output rows while a block's window of rows
// still fits in the core's cache.
constexpr int kMinChunkRows = 16;
constexpr int kMaxChunkRows = 128;
constexpr uint32_t kStateMagic = 0x47415553u;

int64_t RoundUp(int64_t v, int64_t m) { return (v + m - 1) / m * m; }

struct State {
  uint32_t magic;
  int32_t width, height;  // region of the set-up
  int32_t radius;
  int32_t storedRadius;  // taps[0..storedRadius] and tails[0..storedRadius + 1] follow
  int32_t border;
  int32_t threads;  // thread slots in the work buffer
  int32_t reserved;
  float* Taps() { return reinterpret_cast<float*>(this + 1); }
  const float* Taps() const { return reinterpret_cast<const float*>(this + 1); }
  // tails[k] = sum of taps[j] for j = k..radius.
  const float* Tails() const { return Taps() + storedRadius + 1; }
  float* Tails() { return Taps() + storedRadius + 1; }
};
static_assert(sizeof(State) == 32, "the taps start 32 bytes in");

// Per-thread work area, in floats, for one region, radius and border kind.
struct Layout {
  int w = 0, h = 0, r = 0;
  bool inMem = false;
  int kx = 0, ky = 0;     // taps used per direction (folded beyond them)
  int64_t rowFloats = 0;  // filtered row length: the width rounded up to a column block
  int64_t blocks = 0;
  int64_t padFloats = 0;    // padded source row
  int chunkRows = 0;        // output rows per step
  int64_t ringRows = 0;     // rows of one chunk's window; the ring holds each twice
  int64_t blockFloats = 0;  // ring floats of one column block
  int64_t haloRows = 0;
  int64_t perThread = 0;  // floats per thread, all parts 64-byte aligned
  int64_t shared = 0;     // floats of the two effective tap arrays

  Layout(ImageSize roi, int radius, bool mem) : w(roi.width), h(roi.height), r(radius), inMem(mem) {
    kx = mem ? r : std::min(r, w - 1);
    ky = mem ? r : std::min(r, h - 1);
    rowFloats = RoundUp(w, kBlockFloats);
    blocks = rowFloats / kBlockFloats;
    padFloats = RoundUp(rowFloats + 2 * int64_t(kx), 16);
    chunkRows = int(std::clamp<int64_t>(2 * int64_t(ky) / 8 * 8, kMinChunkRows, kMaxChunkRows));
    ringRows = int64_t(chunkRows) + 2 * int64_t(ky);
    blockFloats = 2 * ringRows * kRingStride;
    haloRows = ky;
    const int64_t edgeRows = mem ? 0 : 2;
    // Padded row, ring, halo, edge rows and the right-edge outputs.
    perThread = padFloats + blocks * blockFloats + (haloRows + edgeRows) * rowFloats +
                kRowsPerCall * kGroupFloats;
    shared = RoundUp(int64_t(kx) + 1, 16) + RoundUp(int64_t(ky) + 1, 16);
  }
};

// Everything the sizes depend on, computed the same way by the sizing, the set-up and the run.
struct Plan {
  int radius = 0;
  int storedRadius = 0;
  bool memBorderFits = false;
  int threads = 0;     // thread slots with a replicated border
  int memThreads = 0;  // thread slots with the in-memory border
  int64_t stateBytes = 0;
  int64_t bufferBytes = 0;
  IppStatus status = kStsNoErr;
};

Plan MakePlan(ImageSize roi, int kernelSize) {
  Plan p;
  if (kernelSize < 3 || kernelSize % 2 == 0 || (kernelSize - 1) / 2 > kMaxRadius) {
    p.status = kStsKernelSizeErr;
    return p;
  }
  const int r = (kernelSize - 1) / 2;
  p.radius = r;
  const int maxDim = std::max(roi.width, roi.height);
  p.storedRadius = r <= kMaxStoredRadius ? r : std::min(r, maxDim);
  p.stateBytes = int64_t(sizeof(State)) + (2 * int64_t(p.storedRadius) + 3) * 4;
  const Layout rep(roi, r, false);
  const Layout mem(roi, r, true);
  const int64_t limitFloats = (int64_t(INT_MAX) - 64) / 4;
  if (rep.shared + rep.perThread > limitFloats) {
    p.status = kStsSizeErr;
    return p;
  }
  // Thread slots: as many as the processors, while the buffer stays within eight planes'
  // worth (or 256 MB); a very wide kernel runs on fewer threads rather than take gigabytes.
  const int64_t budget =
      std::min(limitFloats, std::max(8 * int64_t(roi.width) * roi.height, int64_t(1) << 26));
  p.threads = int(std::clamp<int64_t>((budget - rep.shared) / rep.perThread, 1,
                                      kit::WorkBufferThreadSlots()));
  int64_t floats = rep.shared + p.threads * rep.perThread;
  // The in-memory border needs rows of 2r + width; room is kept for it only while that stays
  // within four times what replication needs (a kernel far wider than the region would need
  // a border larger than the plane itself).
  const int64_t memOne = mem.shared + mem.perThread;
  p.memBorderFits = p.storedRadius == r && memOne <= std::max(4 * floats, int64_t(1) << 22) &&
                    memOne <= limitFloats;
  if (p.memBorderFits) {
    const int64_t memAll = mem.shared + p.threads * mem.perThread;
    floats = std::max(floats, std::min(memAll, std::max(4 * floats, memOne)));
    floats = std::min(floats, limitFloats);
    p.memThreads = int(std::min<int64_t>(p.threads, (floats - mem.shared) / mem.perThread));
  }
  p.bufferBytes = floats * 4 + 64;
  return p;
}

IppStatus CheckKind(int dataType, int channels) {
  if (dataType != kSampleType32f) return kit::KitError(kStsDataTypeErr);
  if (channels != 1) return kit::KitError(kStsChannelErr);
  return kStsNoErr;
}

// The centre tap is nudged (within the rounding of the sum) so that a constant plane of 1
// sums to exactly 1 in the order the kernels add; `sum(c)` gives that sum for centre c and
// grows with c. Without such a centre nearby the tap stays as it is.
template <class Sum>
float BalancedCentre(float t0, Sum sum) {
  const float guess = float(double(t0) + (1.0 - double(sum(t0))));
  if (!(guess > 0.0f)) return t0;
  auto bits = [](float f) { return int64_t(kit::FloatToBits(f)); };
  int64_t lo = std::max<int64_t>(1, bits(guess) - (1 << 16));
  int64_t hi = bits(guess) + (1 << 16);
  if (sum(kit::BitsToFloat(uint32_t(lo))) > 1.0f || sum(kit::BitsToFloat(uint32_t(hi))) < 1.0f)
    return t0;
  while (lo < hi) {  // smallest centre whose sum reaches 1
    const int64_t mid = lo + (hi - lo) / 2;
    if (sum(kit::BitsToFloat(uint32_t(mid))) < 1.0f)
      lo = mid + 1;
    else
      hi = mid;
  }
  const float c = kit::BitsToFloat(uint32_t(lo));
  return sum(c) == 1.0f ? c : t0;
}

// Taps of one direction: taps[0..k], the centre balanced for the order the kernels add:
// the fold, then each pair inward, then the centre. Returns the folded tail (0 without
// folding).
float DirectionTaps(const State& s, int k, float* out) {
  const bool fold = k < s.radius;
  const float tail = fold ? s.Tails()[k + 1] : 0.0f;
  std::memcpy(out, s.Taps(), size_t(k + 1) * sizeof(float));
  out[0] = BalancedCentre(out[0], [&](float c) {
    float acc = fold ? tail * 2.0f : 0.0f;
    for (int j = k; j >= 1; --j) acc = acc + out[j] * 2.0f;
    return acc + c;
  });
  return tail;
}

// The SSE2 lane type of the kernels: no fused multiply-add.
struct V4 {
  static constexpr int kLanes = 4;
  kit::F32x4 v;
  static V4 Set(float x) { return {kit::Set(kit::F32x4{}, x)}; }
  static V4 Load(const float* p) { return {kit::LoadU(kit::F32x4{}, p)}; }
  static void Store(V4 a, float* p) { kit::StoreU(a.v, p); }
  static V4 Add(V4 a, V4 b) { return {a.v + b.v}; }
  static V4 Mul(V4 a, V4 b) { return {a.v * b.v}; }
  static V4 MulAdd(V4 a, V4 b, V4 c) { return {a.v * b.v + c.v}; }
};

RowFns PickRows() {
  switch (KitGetCodePath()) {
    case kPathAvx512:
      return kit::gauss::GaussianRowsAvx512();
    case kPathAvx2:
      return kit::gauss::GaussianRowsAvx2();
    default:
      break;
  }
  return kit::gauss::MakeRowFns<V4>();
}

// One thread's share of a run. The ring holds the filtered rows of the current window by
// logical index (rows past the top or bottom edge are copies of the edge row), split into
// column blocks, each row twice, R slots apart, so any window of up to R rows of a block is
// contiguous with the fixed stride.
struct Band {
  const float* src;
  int srcStep;
  float* dst;
  int dstStep;
  const Layout* lay;
  const RowFns* fns;
  const float* hx;
  const float* hy;
  float tailX, tailY;
  int y0, y1;
  bool ownHalo;  // the source is not written by this run: rows below are read straight from it
  // Work areas.
  float* pad;
  float* ring;
  float* halo;
  float* edge0;
  float* edge1;
  float* tmp;
  int64_t lo = 0;  // logical row of ring slot 0

  void Setup(float* area) {
    const Layout& L = *lay;
    pad = area;
    ring = pad + L.padFloats;
    halo = ring + L.blocks * L.blockFloats;
    edge0 = halo + L.haloRows * L.rowFloats;
    edge1 = edge0 + L.rowFloats;
    tmp = edge0 + (L.inMem ? 0 : 2) * L.rowFloats;
    // Edge rows are kept only when the vertical taps fold onto them.
    if (L.inMem || L.ky >= L.r) edge0 = edge1 = nullptr;
    lo = int64_t(y0) - L.ky;
  }

  // Horizontal pass of source row y, column block b written at out + b * blockStride and
  // again R ring rows further on when `twice`.
  void FilterRow(int64_t y, float* out, int64_t blockStride, bool twice) {
    const Layout& L = *lay;
    const float* s = Row(src, srcStep, int(y));
    const float fold = !L.inMem && L.kx < L.r ? tailX * (s[0] + s[L.w - 1]) : 0.0f;
    const int64_t second = twice ? L.ringRows * kRingStride : 0;
    // Pixels that may be read: the row, or with the in-memory border r more on each side.
    const int64_t m = L.inMem ? L.r : 0;
    const int64_t span = kBlockFloats + 2 * int64_t(L.kx);
    const bool wide = L.kx > kBlockFloats;
    if (wide) {
      // Kernels wider than a block: one padded copy of the whole row serves every block.
      for (int64_t i = 0; i < L.padFloats; ++i) pad[i] = Pixel(s, i - L.kx, m);
    }
    for (int64_t b = 0; b < L.blocks; ++b) {
      const int64_t first = b * kBlockFloats - L.kx;  // column of the block's first input
      const float* in = wide ? pad + b * kBlockFloats : s + first;
      if (!wide && (first < -m || first + span > L.w + m)) {
        // A block near an edge reads a padded copy of its inputs; inner blocks read the row.
        for (int64_t i = 0; i < span; ++i) pad[i] = Pixel(s, first + i, m);
        in = pad;
      }
      float* o = out + b * blockStride;
      fns->horizontal(in, hx, L.kx, fold, o, o + second, kBlockFloats);
    }
  }

  // Input column x of row s: replicated edges, or memory within m of the row and 0 beyond
  // (columns past the region only feed outputs that are discarded).
  float Pixel(const float* s, int64_t x, int64_t m) const {
    if (lay->inMem) return x < lay->w + m ? s[x] : 0.0f;
    return s[std::clamp<int64_t>(x, 0, lay->w - 1)];
  }
  // The same into a plain row.
  void FilterRow(int64_t y, float* out) { FilterRow(y, out, kBlockFloats, false); }

  // Ring slot of logical row y in column block b.
  float* Slot(int64_t b, int64_t y) {
    return ring + b * lay->blockFloats + ((y - lo) % lay->ringRows) * kRingStride;
  }

  // Puts logical row y into the ring: rows of this band and above are filtered from the
  // source (before any write of theirs), rows of the bands below come from the halo.
  void Fill(int64_t y) {
    const Layout& L = *lay;
    const int64_t p = L.inMem ? y : std::clamp<int64_t>(y, 0, L.h - 1);
    if (p < y1 || ownHalo) {
      FilterRow(p, Slot(0, y), L.blockFloats, true);
      return;
    }
    const float* row = halo + (p - y1) * L.rowFloats;
    const size_t bytes = kBlockFloats * sizeof(float);
    for (int64_t b = 0; b < L.blocks; ++b) {
      float* slot = Slot(b, y);
      std::memcpy(slot, row + b * kBlockFloats, bytes);
      std::memcpy(slot + L.ringRows * kRingStride, row + b * kBlockFloats, bytes);
    }
  }

  // Rows this band reads from other bands, filtered before anyone writes.
  void FilterHalo() {
    if (ownHalo) {
      if (edge0 != nullptr) {
        FilterRow(0, edge0);
        FilterRow(lay->h - 1, edge1);
      }
      for (int64_t y = lo; y < y0; ++y) Fill(y);
      return;
    }
    const Layout& L = *lay;
    if (edge0 != nullptr) {
      FilterRow(0, edge0);
      FilterRow(L.h - 1, edge1);
    }
    for (int64_t y = lo; y < y0; ++y) Fill(y);
    const int64_t hi = L.inMem ? int64_t(y1) + L.r : std::min<int64_t>(L.h, int64_t(y1) + L.ky);
    for (int64_t y = y1; y < hi; ++y) FilterRow(y, halo + (y - y1) * L.rowFloats);
  }

  void Run() {
    const Layout& L = *lay;
    const int wFull = L.w / kGroupFloats * kGroupFloats;
    int64_t filled = y0;
    float* outs[kRowsPerCall];
    float* tails[kRowsPerCall];
    for (int m = 0; m < kRowsPerCall; ++m) tails[m] = tmp + m * kGroupFloats;
    for (int yc = y0; yc < y1; yc += L.chunkRows) {
      const int ce = std::min(yc + L.chunkRows, y1);
      for (; filled < int64_t(ce) + L.ky; ++filled) Fill(filled);
      for (int64_t b = 0; b < L.blocks; ++b) {
        const int64_t xb = b * kBlockFloats;
        const int64_t xe = std::min<int64_t>(xb + kBlockFloats, L.w);
        const int64_t full = std::clamp<int64_t>(wFull, xb, xe);
        const float* e0 = edge0 != nullptr ? edge0 + xb : nullptr;
        const float* e1 = edge1 != nullptr ? edge1 + xb : nullptr;
        for (int y = yc; y < ce; y += kRowsPerCall) {
          const int count = std::min(kRowsPerCall, ce - y);
          const float* top = Slot(b, int64_t(y) - L.ky);
          if (full > xb) {
            for (int m = 0; m < count; ++m) outs[m] = Row(dst, dstStep, y + m) + xb;
            fns->vertical(top, count, e0, e1, hy, L.ky, tailY, 0, outs, int(full - xb));
          }
          if (xe > full) {
            fns->vertical(top, count, e0, e1, hy, L.ky, tailY, int(full - xb), tails, kGroupFloats);
            for (int m = 0; m < count; ++m)
              std::memcpy(Row(dst, dstStep, y + m) + full, tails[m],
                          size_t(xe - full) * sizeof(float));
          }
        }
      }
    }
  }
};

}  // namespace

IppStatus GetGaussianFilterSizes(ImageSize roi, int kernelSize, int dataType, int channels,
                                 int* stateSize, int* bufferSize) noexcept {
  if (kit::AnyNull({stateSize, bufferSize})) return kit::KitError(kStsNullPtrErr);
  if (roi.width <= 0 || roi.height <= 0) return kit::KitError(kStsSizeErr);
  if (IppStatus st = CheckKind(dataType, channels)) return st;
  const Plan p = MakePlan(roi, kernelSize);
  if (p.status != kStsNoErr) return kit::KitError(p.status);
  *stateSize = int(p.stateBytes);
  *bufferSize = int(p.bufferBytes);
  return kStsNoErr;
}

IppStatus InitGaussianFilter(ImageSize roi, int kernelSize, float sigma, int borderKind,
                             int dataType, int channels, void* state, void* buffer) noexcept {
  if (kit::AnyNull({state, buffer})) return kit::KitError(kStsNullPtrErr);
  if (roi.width <= 0 || roi.height <= 0) return kit::KitError(kStsSizeErr);
  if (IppStatus st = CheckKind(dataType, channels)) return st;
  const Plan p = MakePlan(roi, kernelSize);
  if (p.status != kStsNoErr) return kit::KitError(p.status);
  if (!(sigma > 0.0f)) return kit::KitError(kStsBadArgErr);
  if (borderKind != kBorderReplicate && borderKind != kBorderInMem)
    return kit::KitError(kStsBorderErr);
  if (borderKind == kBorderInMem && !p.memBorderFits) return kit::KitError(kStsSizeErr);

  State* s = static_cast<State*>(state);
  s->magic = 0;
  s->width = roi.width;
  s->height = roi.height;
  s->radius = p.radius;
  s->storedRadius = p.storedRadius;
  s->border = borderKind;
  s->threads = borderKind == kBorderInMem ? p.memThreads : p.threads;
  s->reserved = 0;
  // Double precision for the taps and their sums; the stored taps are rounded once.
  const double twoSigma2 = 2.0 * double(sigma) * double(sigma);
  const int r = p.radius;
  double total = 1.0;
  for (int k = 1; k <= r; ++k) total += 2.0 * std::exp(-double(k) * double(k) / twoSigma2);
  float* taps = s->Taps();
  float* tails = s->Tails();
  // tails[k] = total of one side from k outward = (total - centre) / 2 - inner sum.
  double inner = 0.0;
  const double side = (total - 1.0) / 2.0;
  for (int k = 0; k <= p.storedRadius; ++k) {
    const double e = std::exp(-double(k) * double(k) / twoSigma2);
    taps[k] = float(e / total);
    tails[k] = k == 0 ? float((1.0 + side) / total) : float(std::max(0.0, side - inner) / total);
    if (k > 0) inner += e;
  }
  tails[p.storedRadius + 1] = float(std::max(0.0, side - inner) / total);
  s->magic = kStateMagic;
  return kStsNoErr;
}

IppStatus GaussianFilterBorder32f(const float* src, int srcStep, float* dst, int dstStep,
                                  ImageSize roi, float /*borderValue*/, const void* state,
                                  void* buffer) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst, state, buffer}, roi, {srcStep, dstStep}))
    return st;
  const State& s = *static_cast<const State*>(state);
  if (s.magic != kStateMagic) return kit::KitError(kStsContextErr);
  if (roi.width > s.width || roi.height > s.height) return kit::KitError(kStsSizeErr);

  const Layout lay(roi, s.radius, s.border == kBorderInMem);
  float* base = reinterpret_cast<float*>(RoundUp(reinterpret_cast<intptr_t>(buffer), 64));
  float* hx = base;
  float* hy = hx + RoundUp(int64_t(lay.kx) + 1, 16);
  float* areas = base + lay.shared;
  const float tailX = DirectionTaps(s, lay.kx, hx);
  const float tailY = DirectionTaps(s, lay.ky, hy);
  const RowFns fns = PickRows();

  // Bands of at least 32 rows and big enough work to pay for a team.
  int threads = std::min(s.threads, omp_get_max_threads());
  threads = std::min(threads, std::max(1, roi.height / 32));
  const double work = double(roi.width) * roi.height * (2.0 * s.radius + 1.0);
  if (omp_in_parallel() || work < double(1 << 20)) threads = 1;

  // Does the destination overlap the source pixels the run reads?
  const int64_t margin = lay.inMem ? lay.r : 0;
  const uintptr_t srcLo = reinterpret_cast<uintptr_t>(Row(src, srcStep, int(-margin)) - margin);
  const uintptr_t srcHi = reinterpret_cast<uintptr_t>(
      Row(src, srcStep, int(roi.height - 1 + margin)) + roi.width + margin);
  const uintptr_t dstLo = reinterpret_cast<uintptr_t>(dst);
  const uintptr_t dstHi =
      reinterpret_cast<uintptr_t>(Row(dst, dstStep, roi.height - 1) + roi.width);
  const bool aliased = srcLo < dstHi && dstLo < srcHi;

  auto band = [&](int t, int index, int count, bool ownHalo) {
    Band b{};
    b.src = src;
    b.srcStep = srcStep;
    b.dst = dst;
    b.dstStep = dstStep;
    b.lay = &lay;
    b.fns = &fns;
    b.hx = hx;
    b.hy = hy;
    b.tailX = tailX;
    b.tailY = tailY;
    b.y0 = int(int64_t(roi.height) * index / count);
    b.y1 = int(int64_t(roi.height) * (index + 1) / count);
    b.ownHalo = ownHalo;
    b.Setup(areas + int64_t(t) * lay.perThread);
    return b;
  };
  if (threads <= 1) {
    // One band from top to bottom never reads a row it has already written.
    Band b = band(0, 0, 1, true);
    b.FilterHalo();
    b.Run();
  } else if (!aliased) {
    // Separate planes: more bands than threads, handed out as threads come free, each
    // filtering its own halo from the source. Bands stay several radii high so the halo
    // rows filtered twice remain a small share.
    const int bands = std::clamp(roi.height / std::max(64, 8 * lay.ky), threads, 4 * threads);
    std::atomic<int> next{0};
    // The whole team enters and threads beyond the work slots only wait (see parallel.h).
#pragma omp parallel
    {
      const int t = omp_get_thread_num();
      if (t < threads) {
        for (int i = next.fetch_add(1); i < bands; i = next.fetch_add(1)) {
          Band b = band(t, i, bands, true);
          if (b.y0 < b.y1) {
            b.FilterHalo();
            b.Run();
          }
        }
      }
    }
  } else {
    // In place: one band per thread, and every band reads the rows of its neighbours before
    // any band writes.
#pragma omp parallel
    {
      const int t = omp_get_thread_num();
      const int nt = std::min(threads, omp_get_num_threads());
      Band b{};
      if (t < nt) b = band(t, t, nt, false);
      if (b.y0 < b.y1) b.FilterHalo();
#pragma omp barrier
      if (b.y0 < b.y1) b.Run();
    }
  }
  return kStsNoErr;
}
