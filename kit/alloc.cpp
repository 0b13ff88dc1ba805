// Aligned allocation for planes and blocks, and the byte fill. Every plane row starts on a
// 64-byte boundary (step rounded up to 64), which the whole-vector row kernels rely on.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <malloc.h>
#endif

#include "kit/internal/checks.h"
#include "kit/kit_core.h"

namespace {

// The Windows C runtime has no aligned_alloc; its aligned blocks need their own free.
#ifdef _WIN32
void* SystemAlignedAlloc(size_t align, size_t size) noexcept { return _aligned_malloc(size, align); }
void SystemAlignedFree(void* block) noexcept { _aligned_free(block); }
#else
void* SystemAlignedAlloc(size_t align, size_t size) noexcept { return std::aligned_alloc(align, size); }
void SystemAlignedFree(void* block) noexcept { std::free(block); }
#endif

constexpr int64_t kAlign = 64;

std::atomic<long> gAllocationsLeft{-1};
std::atomic<long> gAllocationsRefused{0};

// Consumes one allowed allocation; false when the test hook says this one must fail.
bool AllocationAllowed() noexcept {
  long left = gAllocationsLeft.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) {
      gAllocationsRefused.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    if (gAllocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      return true;
  }
  return true;
}

void* AlignedBlock(int64_t bytes) noexcept {
  if (bytes <= 0 || !AllocationAllowed()) return nullptr;
  const int64_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
  return SystemAlignedAlloc(size_t(kAlign), size_t(rounded));
}

// Step in bytes for `width` elements of `elementBytes`, or 0 when it does not fit an int.
int RowStep(int width, int64_t elementBytes) noexcept {
  const int64_t step = (int64_t(width) * elementBytes + kAlign - 1) / kAlign * kAlign;
  return step > INT_MAX ? 0 : int(step);
}

void* AlignedPlane(int width, int height, int64_t elementBytes, int* step) noexcept {
  if (width <= 0 || height <= 0) return nullptr;
  const int rowStep = RowStep(width, elementBytes);
  if (rowStep == 0) return nullptr;
  void* plane = AlignedBlock(int64_t(rowStep) * height);
  if (plane != nullptr && step != nullptr) *step = rowStep;
  return plane;
}

}  // namespace

float* AllocateAlignedPlane32f(int width, int height, int* step) noexcept {
  return static_cast<float*>(AlignedPlane(width, height, 4, step));
}

uint8_t* AllocateAlignedPlane8u(int width, int height, int* step) noexcept {
  return static_cast<uint8_t*>(AlignedPlane(width, height, 1, step));
}

uint16_t* AllocateAlignedPlane16u(int width, int height, int* step) noexcept {
  return static_cast<uint16_t*>(AlignedPlane(width, height, 2, step));
}

float* AllocateAlignedPacked3x32f(int width, int height, int* step) noexcept {
  return static_cast<float*>(AlignedPlane(width, height, 12, step));
}

void FreeAlignedPlane(void* plane) noexcept { SystemAlignedFree(plane); }

void* KitMalloc(int n) noexcept { return AlignedBlock(n); }
void KitFree(void* block) noexcept { SystemAlignedFree(block); }
void* AllocateAlignedBytes(int n) noexcept { return AlignedBlock(n); }
void FreeAlignedBytes(void* block) noexcept { SystemAlignedFree(block); }

void KitFailAllocationsAfter(long count) noexcept {
  gAllocationsRefused.store(0, std::memory_order_relaxed);
  gAllocationsLeft.store(count < 0 ? -1 : count, std::memory_order_relaxed);
}

long KitRefusedAllocations() noexcept { return gAllocationsRefused.load(std::memory_order_relaxed); }

IppStatus FillBytes8u(uint8_t value, uint8_t* dst, int len) noexcept {
  if (dst == nullptr) return kit::KitError(kStsNullPtrErr);
  if (len <= 0) return kit::KitError(kStsSizeErr);
  std::memset(dst, value, size_t(len));
  return kStsNoErr;
}
