// Plane copies and geometry: copy, copy into a larger frame with replicated border,
// transpose (cache-blocked, 4x4 vector transposes), and border replication in place.
#include <algorithm>
#include <cstring>

#include "kit/internal/checks.h"
#include "kit/internal/parallel.h"
#include "kit/internal/simd128.h"
#include "kit/kit_core.h"

using kit::Row;

IppStatus CopyPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                       ImageSize roi) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst}, roi, {srcStep, dstStep})) return st;
  // When both pointers and steps match, every row would be copied onto itself, so the call returns
  // at once.
  if (src == dst && srcStep == dstStep) return kStsNoErr;
  const size_t rowBytes = size_t(roi.width) * sizeof(float);
  // Rows are handed out in ranges [y0, y1). The weight passed per row is twice its bytes, counting
  // one read and one write.
  kit::ForRowBlocks(roi.height, int64_t(rowBytes) * 2, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::memcpy(Row(dst, dstStep, y), Row(src, srcStep, y), rowBytes);
  });
  return kStsNoErr;
}

namespace {

// One destination row: `left` copies of the first source pixel, the source row, then
// copies of the last source pixel up to `width`.
void ReplicateRow(const float* srcRow, int srcWidth, float* dstRow, int width, int left) {
  // Fills the row as `left` edge copies, the row itself, then edge copies to `width`. With
  // srcWidth 3 (a b c), left 2 and width 7, the row becomes a a a b c c c. The callers check left
  // + srcWidth <= width beforehand.
  std::fill(dstRow, dstRow + left, srcRow[0]);
  std::memcpy(dstRow + left, srcRow, size_t(srcWidth) * sizeof(float));
  std::fill(dstRow + left + srcWidth, dstRow + width, srcRow[srcWidth - 1]);
}

}  // namespace

IppStatus CopyWithReplicatedBorder32f(const float* src, int srcStep, ImageSize srcSize,
                                      float* dst, int dstStep, ImageSize dstSize, int top,
                                      int left) noexcept {
  if (kit::AnyNull({src, dst})) return kit::KitError(kStsNullPtrErr);
  if (srcSize.width <= 0 || srcSize.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0)
    return kit::KitError(kStsSizeErr);
  if (kit::AnyNonPositive({srcStep, dstStep})) return kit::KitError(kStsStepErr);
  // The sums are formed in 64 bits, so a large `left` or `top` cannot wrap around and slip past
  // the bound.
  if (top < 0 || left < 0 || int64_t(srcSize.width) + left > dstSize.width ||
      int64_t(srcSize.height) + top > dstSize.height)
    return kit::KitError(kStsSizeErr);
  kit::ForRowBlocks(dstSize.height, int64_t(dstSize.width) * 8, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      // Destination rows above `top` take source row 0, and rows past the source take its last
      // row. With top 2 and source height 5, rows 0 and 1 read row 0, rows 2 to 6 read rows 0 to
      // 4, and every later row reads row 4.
      const int sy = std::clamp(y - top, 0, srcSize.height - 1);
      ReplicateRow(Row(src, srcStep, sy), srcSize.width, Row(dst, dstStep, y), dstSize.width, left);
    }
  });
  return kStsNoErr;
}

IppStatus ReplicateBorderInPlace32f(float* inner, int innerStep, ImageSize innerSize,
                                    ImageSize outerSize, int top, int left) noexcept {
  if (inner == nullptr) return kit::KitError(kStsNullPtrErr);
  if (innerSize.width <= 0 || innerSize.height <= 0 || outerSize.width <= 0 ||
      outerSize.height <= 0)
    return kit::KitError(kStsSizeErr);
  if (innerStep <= 0) return kit::KitError(kStsStepErr);
  if (top < 0 || left < 0 || int64_t(innerSize.width) + left > outerSize.width ||
      int64_t(innerSize.height) + top > outerSize.height)
    return kit::KitError(kStsSizeErr);
  // The outer frame shares the inner step and starts `top` rows up and `left` columns back. So its
  // border lies in the same memory as the inner plane.
  float* outer = Row(inner, innerStep, -top) - left;
  const int right = outerSize.width - left - innerSize.width;
  // Columns first, on the inner rows; then whole outer rows above and below.
  for (int y = 0; y < innerSize.height; ++y) {
    float* row = Row(inner, innerStep, y);
    std::fill(row - left, row, row[0]);
    std::fill(row + innerSize.width, row + innerSize.width + right, row[innerSize.width - 1]);
  }
  const size_t rowBytes = size_t(outerSize.width) * sizeof(float);
  // Outer row `top` is inner row 0. By this point its side columns are already filled.
  const float* firstRow = Row(outer, innerStep, top);
  const float* lastRow = Row(outer, innerStep, top + innerSize.height - 1);
  // These whole-row copies run after the column fill. That way the corners receive the corner
  // pixel; copying rows first would leave the corners of the top and bottom rows unfilled.
  for (int y = 0; y < top; ++y) std::memcpy(Row(outer, innerStep, y), firstRow, rowBytes);
  for (int y = top + innerSize.height; y < outerSize.height; ++y)
    std::memcpy(Row(outer, innerStep, y), lastRow, rowBytes);
  return kStsNoErr;
}

namespace {

// A 64 by 64 float tile is 16 KB. Both the tile's source rows and its destination rows stay small
// enough to remain in cache.
constexpr int kTile = 64;

// Transposes source rows [y0, y1) by columns [x0, x1) into the destination.
void TransposeTile(const float* src, int srcStep, float* dst, int dstStep, int x0, int x1,
                   int y0, int y1) {
  using V = kit::F32x4;
  int y = y0;
  for (; y + 4 <= y1; y += 4) {
    int x = x0;
    for (; x + 4 <= x1; x += 4) {
      V r0 = LoadU(V{}, Row(src, srcStep, y) + x);
      V r1 = LoadU(V{}, Row(src, srcStep, y + 1) + x);
      V r2 = LoadU(V{}, Row(src, srcStep, y + 2) + x);
      V r3 = LoadU(V{}, Row(src, srcStep, y + 3) + x);
      kit::Transpose4(r0, r1, r2, r3);
      StoreU(r0, Row(dst, dstStep, x) + y);
      StoreU(r1, Row(dst, dstStep, x + 1) + y);
      StoreU(r2, Row(dst, dstStep, x + 2) + y);
      StoreU(r3, Row(dst, dstStep, x + 3) + y);
    }
    for (; x < x1; ++x)
      for (int k = 0; k < 4; ++k) Row(dst, dstStep, x)[y + k] = Row(src, srcStep, y + k)[x];
  }
  for (; y < y1; ++y)
    for (int x = x0; x < x1; ++x) Row(dst, dstStep, x)[y] = Row(src, srcStep, y)[x];
}

}  // namespace

IppStatus TransposePlane32f(const float* src, int srcStep, float* dst, int dstStep,
                            ImageSize srcSize) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst}, srcSize, {srcStep, dstStep})) return st;
  // Threads split the destination rows (source columns) so each writes its own rows.
  kit::ForRowBlocks(srcSize.width, int64_t(srcSize.height) * 8, [&](int x0, int x1) {
    // Each tile is clipped to x1. A thread therefore writes only destination rows x0 to x1, each
    // holding srcSize.height values.
    for (int xt = x0; xt < x1; xt += kTile)
      for (int yt = 0; yt < srcSize.height; yt += kTile)
        TransposeTile(src, srcStep, dst, dstStep, xt, std::min(xt + kTile, x1), yt,
                      std::min(yt + kTile, srcSize.height));
  });
  return kStsNoErr;
}
