#include "host/run_team.h"

#include <omp.h>
#if defined(__GLIBC__)
#include <pthread.h>
#endif
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/parallel_for.h"

namespace {

// Besides the stacks, forming a team maps a little: the runtime's records of the pool and
// the team, and the C library's records of the new threads.
constexpr int64_t kTeamSlack = int64_t(16) << 20;

}  // namespace

int64_t RunThreadAddressSpace() {
#if defined(__GLIBC__)
  // The runtime's threads take the system's default stack.
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    size_t stack = 0, guard = 0;
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    if (stack > 0) return int64_t(stack) + int64_t(guard);
  }
#endif
  return int64_t(8) << 20;
}

bool AddressSpaceAvailable(int64_t bytes) {
  if (bytes <= 0) return true;
#if defined(_WIN32)
  return true;
#else
  if (uint64_t(bytes) > uint64_t(PTRDIFF_MAX)) return false;
  // Writable and private, as a thread's stack is, so that the trial meets the same limits;
  // nothing is touched, so no page is ever made.
  void* p = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, size_t(bytes));
  return true;
#endif
}

RunTeam::RunTeam() noexcept {
  // Nested regions run on their own thread; there is no team to form.
  if (omp_in_parallel()) return;
  active_ = true;
  hostThreads_ = omp_get_max_threads();
  hostDynamic_ = omp_get_dynamic() != 0;
  hostActiveLevels_ = omp_get_max_active_levels();
  // Either would let a region ask for threads the team does not have.
  if (hostDynamic_) omp_set_dynamic(0);
  if (hostActiveLevels_ > 1) omp_set_max_active_levels(1);
  // Every worker counted as new: the runtime may hold fewer threads than it did.
  const int64_t perThread = RunThreadAddressSpace();
  int n = std::max(hostThreads_, 1);
  while (n > 1 && !AddressSpaceAvailable(int64_t(n - 1) * perThread + kTeamSlack)) --n;
  threads_ = n;
  if (threads_ != hostThreads_) omp_set_num_threads(threads_);
  // Every thread of the team starts now, while its stack fits, and the runtime keeps them
  // and the team's records for the run's regions. They do nothing else: a thread's first
  // heap allocation may reserve address space of its own, which is better left to the
  // run's work.
  if (threads_ > 1) tessarin::ParallelForBlocks(0, threads_, [](int, int) noexcept {});
}

RunTeam::~RunTeam() {
  if (!active_) return;
  if (threads_ != hostThreads_) omp_set_num_threads(hostThreads_);
  if (hostActiveLevels_ > 1) omp_set_max_active_levels(hostActiveLevels_);
  if (hostDynamic_) omp_set_dynamic(1);
}
