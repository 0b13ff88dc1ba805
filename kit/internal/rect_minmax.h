// The separable minimum / maximum over a rectangle (van Herk / Gil-Werman): three
// comparisons per pixel and direction whatever the window size. Shared by the minimum
// and maximum filters and by erosion and dilation with a mask of ones.
#pragma once

#include <cstdint>

#include "kit/internal/scratch.h"
#include "kit/internal/simd128.h"
#include "kit/kit_types.h"

namespace kit {

template <bool kMax, class V>
inline V Pick(V a, V b) noexcept {
  if constexpr (kMax)
    return Max(a, b);
  else
    return Min(a, b);
}

// The same steps on eight lanes, for a leading part of the row: each returns how many
// floats it did (a multiple of 8, at most n). AVX2 only.
int PickRowsAvx2(bool isMax, const float* a, const float* b, float* out, int n) noexcept;
int PrefixAndCombineAvx2(bool isMax, const float* prev, const float* row, float* prefix,
                         const float* suffix, float* out, int n) noexcept;

// out[i] = Pick(a[i], b[i]) over n floats; out may be a. wide: AVX2 takes the row first.
template <bool kMax>
inline void PickRows(const float* a, const float* b, float* out, int n,
                     bool wide = false) noexcept {
  int i = wide ? PickRowsAvx2(kMax, a, b, out, n) : 0;
  for (; i + 8 <= n; i += 8) {
    const F32x4 r0 = Pick<kMax>(LoadU(F32x4{}, a + i), LoadU(F32x4{}, b + i));
    const F32x4 r1 = Pick<kMax>(LoadU(F32x4{}, a + i + 4), LoadU(F32x4{}, b + i + 4));
    StoreU(r0, out + i);
    StoreU(r1, out + i + 4);
  }
  for (; i < n; ++i) StoreU(Pick<kMax>(LoadU(F32x1{}, a + i), LoadU(F32x1{}, b + i)), out + i);
}

// out[x] = Pick over in[k][x] for k < count (1 to 5) on eight lanes, for x below the
// largest multiple of 16 not above n; returns that count. AVX2 only.
int PickWindowRowAvx2(bool isMax, const float* const* in, int count, float* out,
                      int n) noexcept;

// Floats of scratch all chunks together may take before a tall mask runs its rows in
// groups (128 MB), and one chunk's share of it.
constexpr int64_t kRectMinMaxBudgetFloats = int64_t(1) << 25;
inline int64_t RectMinMaxChunkBudget() noexcept { return kRectMinMaxBudgetFloats / ScratchSlots(); }

// Floats of scratch one chunk needs for rows of `width` and the mask. With replicated
// edges it does not grow with a mask wider than 2 width - 1; past the chunk's budget a
// taller mask keeps fewer suffix rows, so only very wide rows take more.
int64_t RectMinMaxSlotFloats(int width, ImageSize mask, bool replicate,
                             int64_t budgetFloats = RectMinMaxChunkBudget()) noexcept;

// dst = minimum (isMax false) or maximum over the mask placed with its anchor on each
// pixel. replicate: outside pixels take the nearest edge pixel; otherwise they are read
// from memory. `buffer` holds ScratchSlots() slots of RectMinMaxSlotFloats(layoutWidth,
// mask, replicate, budgetFloats) floats, layoutWidth at least roi.width. Arguments are
// assumed valid.
void RectMinMax(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi,
                ImageSize mask, ImagePoint anchor, bool replicate, bool isMax, uint8_t* buffer,
                int layoutWidth, int64_t budgetFloats = RectMinMaxChunkBudget()) noexcept;

}  // namespace kit
