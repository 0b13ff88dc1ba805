// Kit initialisation: the code path is chosen once from the CPU's features.
#include <omp.h>

#include <atomic>
#include <mutex>

#include "kit/kit_core.h"

namespace {

std::once_flag gInitOnce;
std::atomic<int> gPath{kPathSse2};
std::atomic<int> gWidestPath{kPathSse2};

int DetectWidestPath() noexcept {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma"))
    return kPathAvx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return kPathAvx2;
  return kPathSse2;
}

void InitOnce() noexcept {
  const int widest = DetectWidestPath();
  gWidestPath.store(widest);
  gPath.store(widest);
  // The runtime's default team size is the kit's thread count; asking for it here makes
  // the runtime read its environment once, before any timed work.
  (void)omp_get_max_threads();
}

}  // namespace

IppStatus KitInit(void) noexcept {
  std::call_once(gInitOnce, InitOnce);
  return kStsNoErr;
}

KitCodePath KitGetCodePath(void) noexcept {
  KitInit();
  return KitCodePath(gPath.load(std::memory_order_relaxed));
}

KitCodePath KitSetCodePath(KitCodePath path) noexcept {
  KitInit();
  int p = int(path);
  if (p < kPathSse2) p = kPathSse2;
  if (p > gWidestPath.load()) p = gWidestPath.load();
  gPath.store(p);
  return KitCodePath(p);
}
