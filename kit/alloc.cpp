// Aligned allocation for planes and blocks, and the byte fill. Every plane row starts on a
// 64-byte boundary (step rounded up to 64), which the whole-vector row kernels rely on.
//
// Two things keep page faults off the hot path. Strip temporaries are allocated and freed
// hundreds of times per run; handed back to the system each time, every reuse faults all
// of its pages in again, so a few recently freed blocks of moderate size are kept for
// reuse until KitReleaseCachedBlocks. Full-size planes are asked for on 2 MiB pages
// where the system offers them, which cuts their first-touch faults by a factor of 512.
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#ifdef _WIN32
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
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
// Each block starts with one 64-byte header holding its usable size, so the caller's
// pointer stays 64-byte aligned and a free knows what it releases.
constexpr int64_t kHeader = 64;
constexpr int64_t kHugePage = int64_t(2) << 20;
constexpr int64_t kHugeFrom = int64_t(4) << 20;

#if defined(__SANITIZE_ADDRESS__)
#define KIT_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIT_BLOCK_CACHE 0
#endif
#endif
#ifndef KIT_BLOCK_CACHE
// Reused blocks would hide use-after-free from the sanitizer, so it sees every free.
#define KIT_BLOCK_CACHE 1
#endif

// Blocks kept for reuse: strip-sized ones only, a bounded number and total.
constexpr int64_t kCacheMinBytes = int64_t(64) << 10;
constexpr int64_t kCacheMaxBytes = int64_t(8) << 20;
constexpr int64_t kCacheTotalBytes = int64_t(64) << 20;
constexpr int kCacheSlots = 32;

struct BlockCache {
  std::mutex lock;
  void* blocks[kCacheSlots] = {};
  int64_t sizes[kCacheSlots] = {};
  int count = 0;
  int64_t total = 0;
};

BlockCache& Cache() noexcept {
  static BlockCache cache;
  return cache;
}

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

int64_t& SizeOf(void* base) noexcept { return *static_cast<int64_t*>(base); }
void* UserPointer(void* base) noexcept { return static_cast<char*>(base) + kHeader; }
void* BaseOf(void* block) noexcept { return static_cast<char*>(block) - kHeader; }

// A cached block of at least `bytes` and not much more, or null.
void* TakeCached(int64_t bytes) noexcept {
  if (!KIT_BLOCK_CACHE || bytes < kCacheMinBytes || bytes > kCacheMaxBytes) return nullptr;
  BlockCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  int best = -1;
  for (int i = 0; i < cache.count; ++i)
    if (cache.sizes[i] >= bytes && cache.sizes[i] <= bytes + bytes / 2 &&
        (best < 0 || cache.sizes[i] < cache.sizes[best]))
      best = i;
  if (best < 0) return nullptr;
  void* base = cache.blocks[best];
  cache.total -= cache.sizes[best];
  --cache.count;
  cache.blocks[best] = cache.blocks[cache.count];
  cache.sizes[best] = cache.sizes[cache.count];
  return base;
}

// Keeps the block for reuse when it fits the cache; false when the caller must free it.
bool KeepCached(void* base) noexcept {
  const int64_t bytes = SizeOf(base);
  if (!KIT_BLOCK_CACHE || bytes < kCacheMinBytes || bytes > kCacheMaxBytes) return false;
  BlockCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  if (cache.count == kCacheSlots || cache.total + bytes > kCacheTotalBytes) return false;
  cache.blocks[cache.count] = base;
  cache.sizes[cache.count] = bytes;
  ++cache.count;
  cache.total += bytes;
  return true;
}

void* SystemBlock(int64_t rounded) noexcept {
  const int64_t total = rounded + kHeader;
  if (total < kHugeFrom) return SystemAlignedAlloc(size_t(kAlign), size_t(total));
  const int64_t padded = (total + kHugePage - 1) / kHugePage * kHugePage;
  void* base = SystemAlignedAlloc(size_t(kHugePage), size_t(padded));
#ifdef __linux__
  // Advice only: without transparent huge pages the block works on small pages.
  if (base != nullptr) madvise(base, size_t(padded), MADV_HUGEPAGE);
#endif
  return base;
}

void* AlignedBlock(int64_t bytes) noexcept {
  if (bytes <= 0 || !AllocationAllowed()) return nullptr;
  const int64_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
  void* base = TakeCached(rounded);
  if (base == nullptr) {
    base = SystemBlock(rounded);
    if (base == nullptr) return nullptr;
    SizeOf(base) = rounded;
  }
  return UserPointer(base);
}

void FreeBlock(void* block) noexcept {
  if (block == nullptr) return;
  void* base = BaseOf(block);
  if (!KeepCached(base)) SystemAlignedFree(base);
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

void FreeAlignedPlane(void* plane) noexcept { FreeBlock(plane); }

void* KitMalloc(int n) noexcept { return AlignedBlock(n); }
void KitFree(void* block) noexcept { FreeBlock(block); }
void* AllocateAlignedBytes(int n) noexcept { return AlignedBlock(n); }
void FreeAlignedBytes(void* block) noexcept { FreeBlock(block); }

void KitReleaseCachedBlocks() noexcept {
  BlockCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (int i = 0; i < cache.count; ++i) SystemAlignedFree(cache.blocks[i]);
  cache.count = 0;
  cache.total = 0;
}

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
