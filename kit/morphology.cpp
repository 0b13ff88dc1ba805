// Grey erosion and dilation with a byte mask. A mask whose cells are all set is a
// rectangle and goes through the separable minimum / maximum, whose cost does not grow
// with the mask; any other mask is applied directly, one shifted row per set cell.
#include <algorithm>
#include <cstring>

#include "kit/internal/checks.h"
#include "kit/internal/parallel.h"
#include "kit/internal/rect_minmax.h"
#include "kit/internal/scratch.h"
#include "kit/internal/simd128.h"
#include "kit/kit_core.h"
#include "kit/kit_filters.h"

// A header followed in the same allocation by mask.width * mask.height cell bytes.
// GetMorphologySizes32f gives its total size and InitMorphology32f fills it in. It must be
// initialised before erode or dilate reads it.
struct MorphologyState {
  // MorphReplicate rejects regions wider than this, because the scratch buffer was sized for this
  // width.
  int32_t width;  // widest row served
  ImageSize mask;
  ImagePoint anchor;
  // Computed once at init, so each call picks its path without rescanning the cells.
  int32_t allSet;  // every mask cell set: the separable path
  // mask.width * mask.height bytes follow, 0 or 1.
};

namespace {

using kit::Row;

// The cells start right after the header. This assumes the state was allocated with the size
// GetMorphologySizes32f reported.
const uint8_t* CellsOf(const MorphologyState* s) noexcept {
  return reinterpret_cast<const uint8_t*>(s + 1);
}

bool BadMask(ImageSize mask) noexcept {
  // Caps the cell count so the state size still fits in an int. A 40000 by 40000 mask (1.6e9
  // cells) is rejected.
  return mask.width <= 0 || mask.height <= 0 || int64_t(mask.width) * mask.height > INT32_MAX / 2;
}

// Direct path scratch: one border-extended source row.
int64_t DirectSlotFloats(int width, ImageSize mask) noexcept {
  // anchor.x replicated values, then the width source values, then mask.width - 1 - anchor.x more.
  // For width 100 and mask width 5 that is 104 floats.
  return int64_t(width) + mask.width - 1;
}

struct DirectJob : kit::WindowJob {
  const uint8_t* cells;
  bool replicate;
};

// Rows [y0, y1): the destination row accumulates one shifted source row per set cell.
template <bool kMax>
void DirectRows(const DirectJob& j, int y0, int y1, float* ext) noexcept {
  const int width = j.roi.width;
  for (int y = y0; y < y1; ++y) {
    float* out = Row(j.dst, j.dstStep, y);
    // The first set cell copies its row instead of combining, so no identity value such as
    // infinity is needed.
    bool first = true;
    for (int my = 0; my < j.mask.height; ++my) {
      const uint8_t* cellRow = j.cells + int64_t(my) * j.mask.width;
      // A mask row with no set cell is skipped before its source row is fetched or extended.
      if (std::none_of(cellRow, cellRow + j.mask.width, [](uint8_t c) { return c != 0; }))
        continue;
      int sy = y + my - j.anchor.y;
      const float* row;
      if (j.replicate) {
        sy = std::clamp(sy, 0, j.roi.height - 1);
        const float* s = Row(j.src, j.srcStep, sy);
        // After this fill, row + mx is source column x + mx - anchor.x, clamped into the region.
        std::fill(ext, ext + j.anchor.x, s[0]);
        std::memcpy(ext + j.anchor.x, s, sizeof(float) * size_t(width));
        // The end index width + mask.width - 1 equals anchor.x + width + (mask.width - 1 -
        // anchor.x), which fills the right border.
        std::fill(ext + j.anchor.x + width, ext + width + j.mask.width - 1, s[width - 1]);
        row = ext;
      } else {
        // This path reads pixels anchor.x columns left of the region and mask rows above and below
        // it. The caller must provide valid memory there.
        row = Row(j.src, j.srcStep, sy) - j.anchor.x;
      }
      for (int mx = 0; mx < j.mask.width; ++mx) {
        if (cellRow[mx] == 0) continue;
        if (first)
          std::memcpy(out, row + mx, sizeof(float) * size_t(width));
        else
          kit::PickRows<kMax>(out, row + mx, out, width);
        first = false;
      }
    }
  }
}

// Splits the rows into at most ScratchSlots() chunks. Each chunk uses its own slot of the buffer
// as its extension row.
void Direct(const DirectJob& j, bool isMax, uint8_t* buffer) noexcept {
  const int64_t slotFloats = DirectSlotFloats(j.roi.width, j.mask);
  const int chunks = std::min(kit::ScratchSlots(), j.roi.height);
  int64_t cells = 0;
  for (int64_t i = 0; i < int64_t(j.mask.width) * j.mask.height; ++i) cells += j.cells[i] != 0;
  // A cost estimate: rows per chunk times width times 4 bytes, once per set cell plus once for the
  // write. For 1000 rows, 8 chunks, width 512 and 3 cells: 126 * 512 * 4 * 4 = 1032192.
  const int64_t bytesPerChunk = int64_t(j.roi.height / chunks + 1) * j.roi.width * 4 * (cells + 1);
  kit::ForRowBlocks(chunks, bytesPerChunk, [&](int c0, int c1) {
    for (int c = c0; c < c1; ++c) {
      int y0, y1;
      kit::ChunkRows(j.roi.height, chunks, c, y0, y1);
      // The in-memory path passes no buffer. It never touches ext, since it runs with replicate
      // false.
      float* ext = buffer != nullptr ? kit::SlotOf(buffer, slotFloats, c) : nullptr;
      if (isMax)
        DirectRows<true>(j, y0, y1, ext);
      else
        DirectRows<false>(j, y0, y1, ext);
    }
  });
}

IppStatus MorphReplicate(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                         BorderKind border, const MorphologyState* state, uint8_t* buffer,
                         bool isMax) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst, state, buffer}, roi, {srcStep, dstStep}))
    return st;
  // A narrower region is accepted, because the scratch was laid out for state->width.
  if (roi.width > state->width) return kit::KitError(kStsSizeErr);
  if (border != kBorderReplicate) return kit::KitError(kStsBorderErr);
  if (state->allSet) {
    // Passing state->width as the layout width makes the plan match the buffer size reported by
    // GetMorphologySizes32f.
    kit::RectMinMax(src, srcStep, dst, dstStep, roi, state->mask, state->anchor, true, isMax,
                    buffer, state->width);
  } else {
    Direct(DirectJob{{src, srcStep, dst, dstStep, roi, state->mask, state->anchor}, CellsOf(state),
                     true},
           isMax, buffer);
  }
  return kStsNoErr;
}

// Takes no caller buffer. The direct path needs no scratch, and the rectangle path allocates and
// frees its own.
IppStatus MorphInMemory(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                        const uint8_t* mask, ImageSize maskSize, ImagePoint anchor,
                        bool isMax) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst, mask}, roi, {srcStep, dstStep})) return st;
  if (BadMask(maskSize)) return kit::KitError(kStsMaskSizeErr);
  if (anchor.x < 0 || anchor.x >= maskSize.width || anchor.y < 0 || anchor.y >= maskSize.height)
    return kit::KitError(kStsAnchorErr);
  const int64_t cellCount = int64_t(maskSize.width) * maskSize.height;
  const bool anySet = std::any_of(mask, mask + cellCount, [](uint8_t c) { return c != 0; });
  // A mask with no set cell selects no pixel, so it is rejected.
  if (!anySet) return kit::KitError(kStsBadArgErr);
  const bool allSet = std::all_of(mask, mask + cellCount, [](uint8_t c) { return c != 0; });
  if (!allSet) {
    Direct(DirectJob{{src, srcStep, dst, dstStep, roi, maskSize, anchor}, mask, false}, isMax,
           nullptr);
    return kStsNoErr;
  }
  const int64_t bytes =
      kit::SlotBytes(kit::RectMinMaxSlotFloats(roi.width, maskSize, false), kit::ScratchSlots());
  // A negative size from SlotBytes is reported as a mask size error.
  if (bytes < 0) return kit::KitError(kStsMaskSizeErr);
  auto* buffer = static_cast<uint8_t*>(KitMalloc(int(bytes)));
  if (buffer == nullptr) return kit::KitError(kStsMemAllocErr);
  kit::RectMinMax(src, srcStep, dst, dstStep, roi, maskSize, anchor, false, isMax, buffer,
                  roi.width);
  KitFree(buffer);
  return kStsNoErr;
}

}  // namespace

IppStatus GetMorphologySizes32f(int roiWidth, ImageSize maskSize, int* stateSize,
                                int* bufferSize) noexcept {
  if (kit::AnyNull({stateSize, bufferSize})) return kit::KitError(kStsNullPtrErr);
  if (roiWidth <= 0) return kit::KitError(kStsSizeErr);
  if (BadMask(maskSize)) return kit::KitError(kStsMaskSizeErr);
  // The mask contents are not known yet, so the buffer must fit whichever path InitMorphology32f
  // later selects.
  const int64_t slotFloats = std::max(kit::RectMinMaxSlotFloats(roiWidth, maskSize, true),
                                      DirectSlotFloats(roiWidth, maskSize));
  const int64_t bytes = kit::SlotBytes(slotFloats, kit::ScratchSlots());
  if (bytes < 0) return kit::KitError(kStsMaskSizeErr);
  *stateSize = int(sizeof(MorphologyState) + int64_t(maskSize.width) * maskSize.height);
  *bufferSize = int(bytes);
  return kStsNoErr;
}

IppStatus InitMorphology32f(int roiWidth, const uint8_t* mask, ImageSize maskSize,
                            MorphologyState* state, uint8_t* /*buffer*/) noexcept {
  if (kit::AnyNull({mask, state})) return kit::KitError(kStsNullPtrErr);
  if (roiWidth <= 0) return kit::KitError(kStsSizeErr);
  if (BadMask(maskSize)) return kit::KitError(kStsMaskSizeErr);
  const int64_t cellCount = int64_t(maskSize.width) * maskSize.height;
  if (std::none_of(mask, mask + cellCount, [](uint8_t c) { return c != 0; }))
    return kit::KitError(kStsBadArgErr);
  state->width = roiWidth;
  state->mask = maskSize;
  // The anchor is always the mask centre, rounded down: width 4 gives x = 1, width 5 gives x = 2.
  state->anchor = ImagePoint{(maskSize.width - 1) / 2, (maskSize.height - 1) / 2};
  state->allSet = std::all_of(mask, mask + cellCount, [](uint8_t c) { return c != 0; });
  auto* cells = reinterpret_cast<uint8_t*>(state + 1);
  // Stored cells are normalised to 0 or 1, whatever nonzero byte the caller used.
  for (int64_t i = 0; i < cellCount; ++i) cells[i] = mask[i] != 0;
  return kStsNoErr;
}

IppStatus ErodePlaneReplicate32f(const float* src, int srcStep, float* dst, int dstStep,
                                 ImageSize roi, BorderKind border, float /*borderValue*/,
                                 const MorphologyState* state, uint8_t* buffer) noexcept {
  // Erosion is the minimum (isMax false); dilation below is the maximum.
  return MorphReplicate(src, srcStep, dst, dstStep, roi, border, state, buffer, false);
}

IppStatus DilatePlaneReplicate32f(const float* src, int srcStep, float* dst, int dstStep,
                                  ImageSize roi, BorderKind border, float /*borderValue*/,
                                  const MorphologyState* state, uint8_t* buffer) noexcept {
  return MorphReplicate(src, srcStep, dst, dstStep, roi, border, state, buffer, true);
}

IppStatus ErodeWithMask32f(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                           const uint8_t* mask, ImageSize maskSize, ImagePoint anchor) noexcept {
  return MorphInMemory(src, srcStep, dst, dstStep, roi, mask, maskSize, anchor, false);
}

IppStatus DilateWithMask32f(const float* src, int srcStep, float* dst, int dstStep,
                            ImageSize roi, const uint8_t* mask, ImageSize maskSize,
                            ImagePoint anchor) noexcept {
  return MorphInMemory(src, srcStep, dst, dstStep, roi, mask, maskSize, anchor, true);
}
