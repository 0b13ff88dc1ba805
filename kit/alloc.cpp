// Aligned allocation for planes and blocks, and the byte fill. Every plane row starts on a
// 64-byte boundary (step rounded up to 64), which the whole-vector row kernels rely on.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#ifdef _WIN32
#include <malloc.h>
#endif

#include "kit/internal/checks.h"
#include "kit/kit_core.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KIT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KIT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KIT_POISON(p, n) ((void)(p), (void)(n))
#define KIT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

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

// ---------------------------------------------------------------- block reuse

// Strip-sized temporaries are allocated and freed hundreds of times a run with the same few
// sizes. Left to the C runtime, blocks this large go back to the system on every free and
// come back as fresh pages, so each strip pays a page fault per 4 KiB touched, which costs
// more than the work. While a reuse scope is open, large blocks handed out are recorded,
// and when freed they wait in a small cache for a request of the same size. Closing the
// last scope frees the cache; nothing is kept outside a scope.
constexpr int64_t kReuseMinBytes = int64_t(64) << 10;
constexpr int kMaxLive = 256;
constexpr int kMaxCached = 64;
constexpr int64_t kMaxCachedBytes = int64_t(512) << 20;

struct Block {
  void* p;
  int64_t bytes;
};

struct ReusePool {
  std::mutex mutex;
  int scopes = 0;
  // Large blocks handed out while a scope was open, so that their size is known when freed.
  Block live[kMaxLive] = {};
  int liveCount = 0;
  Block cached[kMaxCached] = {};
  int cachedCount = 0;
  int64_t cachedBytes = 0;
  // Set while anything above is in use: the one check on the path outside any scope.
  std::atomic<bool> active{false};

  void UpdateActive() noexcept { active.store(scopes > 0 || liveCount > 0 || cachedCount > 0); }
};

// Never destroyed: a static image freed during exit may still reach it.
ReusePool& Pool() noexcept {
  static ReusePool* const pool = new ReusePool;
  return *pool;
}

void* AllocateLarge(ReusePool& pool, int64_t rounded) noexcept {
  std::lock_guard<std::mutex> lock(pool.mutex);
  if (pool.scopes == 0) return SystemAlignedAlloc(size_t(kAlign), size_t(rounded));
  void* p = nullptr;
  for (int i = pool.cachedCount - 1; i >= 0; --i)
    if (pool.cached[i].bytes == rounded) {
      p = pool.cached[i].p;
      pool.cached[i] = pool.cached[--pool.cachedCount];
      pool.cachedBytes -= rounded;
      KIT_UNPOISON(p, size_t(rounded));
      break;
    }
  if (p == nullptr) p = SystemAlignedAlloc(size_t(kAlign), size_t(rounded));
  // A block that cannot be recorded is freed the ordinary way later.
  if (p != nullptr && pool.liveCount < kMaxLive) pool.live[pool.liveCount++] = {p, rounded};
  return p;
}

// True when the block was recorded, and so is now cached or freed.
bool ReleaseTracked(ReusePool& pool, void* p) noexcept {
  std::lock_guard<std::mutex> lock(pool.mutex);
  int i = 0;
  while (i < pool.liveCount && pool.live[i].p != p) ++i;
  if (i == pool.liveCount) return false;
  const Block block = pool.live[i];
  pool.live[i] = pool.live[--pool.liveCount];
  if (pool.scopes > 0 && pool.cachedCount < kMaxCached &&
      pool.cachedBytes + block.bytes <= kMaxCachedBytes) {
    KIT_POISON(block.p, size_t(block.bytes));
    pool.cached[pool.cachedCount++] = block;
    pool.cachedBytes += block.bytes;
  } else {
    SystemAlignedFree(block.p);
  }
  pool.UpdateActive();
  return true;
}

void* AlignedBlock(int64_t bytes) noexcept {
  if (bytes <= 0 || !AllocationAllowed()) return nullptr;
  const int64_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
  ReusePool& pool = Pool();
  if (rounded >= kReuseMinBytes && pool.active.load()) return AllocateLarge(pool, rounded);
  return SystemAlignedAlloc(size_t(kAlign), size_t(rounded));
}

void FreeBlock(void* block) noexcept {
  if (block == nullptr) return;
  ReusePool& pool = Pool();
  if (pool.active.load() && ReleaseTracked(pool, block)) return;
  SystemAlignedFree(block);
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

void KitBeginBlockReuse(void) noexcept {
  ReusePool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  ++pool.scopes;
  pool.UpdateActive();
}

void KitEndBlockReuse(void) noexcept {
  ReusePool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  if (pool.scopes == 0) return;
  if (--pool.scopes == 0) {
    for (int i = 0; i < pool.cachedCount; ++i) {
      KIT_UNPOISON(pool.cached[i].p, size_t(pool.cached[i].bytes));
      SystemAlignedFree(pool.cached[i].p);
    }
    pool.cachedCount = 0;
    pool.cachedBytes = 0;
  }
  pool.UpdateActive();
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
