// Work-buffer slots of the window filters. A filter splits its rows into a fixed number of
// chunks, one per processor, each with its own slot of the caller's work buffer; chunks
// then run on however many threads there are. A buffer sized by a query therefore serves
// every later call whatever the thread count, and results never depend on it.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "kit/kit_types.h"

namespace kit {

// Planes, region and window of one window-filter call; the filters extend it.
struct WindowJob {
  const float* src;
  int srcStep;
  float* dst;
  int dstStep;
  ImageSize roi;
  ImageSize mask;
  ImagePoint anchor;
};

inline int ScratchSlots() noexcept {
  static const int slots = std::clamp(omp_get_num_procs(), 1, 64);
  return slots;
}

// Floats rounded up to whole 64-byte lines, so every slot and sub-buffer starts aligned.
inline int64_t AlignFloats(int64_t n) noexcept { return (n + 15) / 16 * 16; }

// Bytes of `slots` slots of `floatsPerSlot`, or -1 when it does not fit an int.
inline int64_t SlotBytes(int64_t floatsPerSlot, int slots) noexcept {
  const int64_t bytes = AlignFloats(floatsPerSlot) * 4 * slots + 64;
  return bytes > INT32_MAX ? -1 : bytes;
}

// Slot s of a work buffer; the caller's block may be unaligned, so skip to 64 bytes.
inline float* SlotOf(uint8_t* buffer, int64_t floatsPerSlot, int s) noexcept {
  auto base = reinterpret_cast<uintptr_t>(buffer);
  base = (base + 63) & ~uintptr_t(63);
  return reinterpret_cast<float*>(base) + AlignFloats(floatsPerSlot) * s;
}

// Row range [y0, y1) of chunk c of `chunks` over `rows`.
inline void ChunkRows(int rows, int chunks, int c, int& y0, int& y1) noexcept {
  y0 = int(int64_t(rows) * c / chunks);
  y1 = int(int64_t(rows) * (c + 1) / chunks);
}

}  // namespace kit
