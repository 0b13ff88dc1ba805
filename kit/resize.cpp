// Bilinear resize. The state holds, for every destination column and row, the two source
// columns (rows) around its sample point and the weight of the second; points beyond an
// edge take the edge with weight 0. Each thread interpolates the two source rows its output
// row needs along x (kept while consecutive output rows share them), then blends them.
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "kit/internal/checks.h"
#include "kit/internal/parallel.h"
#include "kit/kit_resize.h"

namespace {

using kit::Row;

constexpr uint32_t kResizeMagic = 0x52535A4Cu;

struct ResizeState {
  uint32_t magic;
  int32_t srcWidth, srcHeight, dstWidth, dstHeight;
  int32_t reserved[3];
  // Then, per destination column: first source column, second source column, weight (as
  // int32, int32, float arrays of dstWidth); the same per destination row.
  int32_t* X0() { return reinterpret_cast<int32_t*>(this + 1); }
  int32_t* X1() { return X0() + dstWidth; }
  float* Fx() { return reinterpret_cast<float*>(X1() + dstWidth); }
  int32_t* Y0() { return reinterpret_cast<int32_t*>(Fx() + dstWidth); }
  int32_t* Y1() { return Y0() + dstHeight; }
  float* Fy() { return reinterpret_cast<float*>(Y1() + dstHeight); }
  const int32_t* X0() const { return const_cast<ResizeState*>(this)->X0(); }
  const int32_t* X1() const { return const_cast<ResizeState*>(this)->X1(); }
  const float* Fx() const { return const_cast<ResizeState*>(this)->Fx(); }
  const int32_t* Y0() const { return const_cast<ResizeState*>(this)->Y0(); }
  const int32_t* Y1() const { return const_cast<ResizeState*>(this)->Y1(); }
  const float* Fy() const { return const_cast<ResizeState*>(this)->Fy(); }
};
static_assert(sizeof(ResizeState) == 32, "the tables start 32 bytes in");

int64_t StateBytes(ImageSize dst) {
  return int64_t(sizeof(ResizeState)) + 3 * 4 * (int64_t(dst.width) + dst.height);
}

// Work floats of one thread: two interpolated rows of the output width.
int64_t RowFloats(int width) { return (int64_t(width) + 15) / 16 * 16; }

// Source indices and weights of one axis: (srcLen / dstLen)(i + 0.5) - 0.5, clamped.
void MapAxis(int srcLen, int dstLen, int32_t* i0, int32_t* i1, float* w) {
  const double scale = double(srcLen) / double(dstLen);
  for (int i = 0; i < dstLen; ++i) {
    const double s = scale * (i + 0.5) - 0.5;
    const double f = std::floor(s);
    int a = int(f);
    double t = s - f;
    if (s <= 0.0) {
      a = 0;
      t = 0.0;
    } else if (a >= srcLen - 1) {
      a = srcLen - 1;
      t = 0.0;
    }
    i0[i] = a;
    i1[i] = std::min(a + 1, srcLen - 1);
    w[i] = float(t);
  }
}

// Source row y interpolated along x for destination columns [x0, x0 + n).
void InterpolateRow(const float* __restrict s, const int32_t* __restrict c0,
                    const int32_t* __restrict c1, const float* __restrict fx, float* __restrict out,
                    int n) {
  for (int i = 0; i < n; ++i) {
    const float a = s[c0[i]];
    out[i] = a + fx[i] * (s[c1[i]] - a);
  }
}

void BlendRows(const float* __restrict r0, const float* __restrict r1, float f,
               float* __restrict out, int n) {
  for (int i = 0; i < n; ++i) out[i] = r0[i] + f * (r1[i] - r0[i]);
}

}  // namespace

IppStatus GetResizeSpecSize32f(ImageSize srcSize, ImageSize dstSize, int interpolation,
                               int antialiasing, int* stateSize, int* initBufSize) noexcept {
  if (kit::AnyNull({stateSize, initBufSize})) return kit::KitError(kStsNullPtrErr);
  if (srcSize.width <= 0 || srcSize.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0)
    return kit::KitError(kStsSizeErr);
  if (interpolation != kInterpLinear) return kit::KitError(kStsInterpolationErr);
  if (antialiasing != 0) return kit::KitError(kStsBadArgErr);
  const int64_t bytes = StateBytes(dstSize);
  if (bytes > INT_MAX) return kit::KitError(kStsSizeErr);
  *stateSize = int(bytes);
  *initBufSize = 0;
  return kStsNoErr;
}

IppStatus InitLinearResize32f(ImageSize srcSize, ImageSize dstSize, void* state) noexcept {
  if (state == nullptr) return kit::KitError(kStsNullPtrErr);
  if (srcSize.width <= 0 || srcSize.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0 ||
      StateBytes(dstSize) > INT_MAX)
    return kit::KitError(kStsSizeErr);
  ResizeState* s = static_cast<ResizeState*>(state);
  s->magic = 0;
  s->srcWidth = srcSize.width;
  s->srcHeight = srcSize.height;
  s->dstWidth = dstSize.width;
  s->dstHeight = dstSize.height;
  std::fill(s->reserved, s->reserved + 3, 0);
  MapAxis(srcSize.width, dstSize.width, s->X0(), s->X1(), s->Fx());
  MapAxis(srcSize.height, dstSize.height, s->Y0(), s->Y1(), s->Fy());
  s->magic = kResizeMagic;
  return kStsNoErr;
}

IppStatus GetResizeBufferSize32f(const void* state, ImageSize dstSize, int channels,
                                 int* bufferSize) noexcept {
  if (kit::AnyNull({state, bufferSize})) return kit::KitError(kStsNullPtrErr);
  const ResizeState& s = *static_cast<const ResizeState*>(state);
  if (s.magic != kResizeMagic) return kit::KitError(kStsContextErr);
  if (dstSize.width <= 0 || dstSize.height <= 0) return kit::KitError(kStsSizeErr);
  if (channels != 1) return kit::KitError(kStsChannelErr);
  const int64_t bytes =
      int64_t(kit::WorkBufferThreadSlots()) * 2 * RowFloats(dstSize.width) * 4 + 64;
  if (bytes > INT_MAX) return kit::KitError(kStsSizeErr);
  *bufferSize = int(bytes);
  return kStsNoErr;
}

IppStatus ResizeLinearPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                               ImagePoint dstOffset, ImageSize dstSize, int borderKind,
                               const float* /*borderValue*/, const void* state,
                               void* buffer) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst, state, buffer}, dstSize, {srcStep, dstStep}))
    return st;
  const ResizeState& s = *static_cast<const ResizeState*>(state);
  if (s.magic != kResizeMagic) return kit::KitError(kStsContextErr);
  if (dstOffset.x < 0 || dstOffset.y < 0 || int64_t(dstOffset.x) + dstSize.width > s.dstWidth ||
      int64_t(dstOffset.y) + dstSize.height > s.dstHeight)
    return kit::KitError(kStsSizeErr);
  if (borderKind != kBorderReplicate) return kit::KitError(kStsBorderErr);

  const int w = dstSize.width, h = dstSize.height;
  const int32_t* c0 = s.X0() + dstOffset.x;
  const int32_t* c1 = s.X1() + dstOffset.x;
  const float* fx = s.Fx() + dstOffset.x;
  const int32_t* r0 = s.Y0() + dstOffset.y;
  const int32_t* r1 = s.Y1() + dstOffset.y;
  const float* fy = s.Fy() + dstOffset.y;
  float* work = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(buffer) + 63) / 64 * 64);
  const int64_t rowFloats = RowFloats(w);

  // Rows [y0, y1) with the thread's two rows; a source row is interpolated once for all the
  // consecutive output rows that use it.
  auto rows = [&](int t, int y0, int y1) {
    float* a = work + int64_t(t) * 2 * rowFloats;
    float* b = a + rowFloats;
    int ya = -1, yb = -1;
    for (int y = y0; y < y1; ++y) {
      if (r0[y] != ya) {
        if (r0[y] == yb) {
          std::swap(a, b);
          std::swap(ya, yb);
        } else {
          InterpolateRow(Row(src, srcStep, r0[y]), c0, c1, fx, a, w);
          ya = r0[y];
        }
      }
      if (r1[y] != yb) {
        InterpolateRow(Row(src, srcStep, r1[y]), c0, c1, fx, b, w);
        yb = r1[y];
      }
      BlendRows(a, b, fy[y], Row(dst, dstStep, y), w);
    }
  };
  int threads = std::min(kit::WorkBufferThreadSlots(), omp_get_max_threads());
  if (omp_in_parallel() || int64_t(w) * h < (int64_t(1) << 16)) threads = 1;
  threads = std::min(threads, h);
  if (threads <= 1) {
    rows(0, 0, h);
  } else {
    // The whole team enters and threads beyond the work slots only wait (see parallel.h).
#pragma omp parallel
    {
      const int nt = std::min(threads, omp_get_num_threads()), t = omp_get_thread_num();
      const int y0 = int(int64_t(h) * t / nt), y1 = int(int64_t(h) * (t + 1) / nt);
      if (t < nt && y0 < y1) rows(t, y0, y1);
    }
  }
  return kStsNoErr;
}
