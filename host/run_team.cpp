#include "host/run_team.h"

#include <omp.h>
#if defined(__GLIBC__)
#include <pthread.h>
#endif
#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/parallel_for.h"

namespace {

// Besides the stacks, forming a team maps a little: the runtime's records of the pool and
// the team, and the C library's records of the new threads.
constexpr int64_t kTeamSlack = int64_t(16) << 20;

// The runtime refuses a smaller stack size and keeps the system's default.
constexpr uint64_t kRuntimeStackMinimum = uint64_t(16) << 10;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of an environment variable, kept apart from the environment.
struct EnvironmentValue {
  explicit EnvironmentValue(const char* name) {
    const char* text = std::getenv(name);
    set = text != nullptr;
    if (set) value = text;
  }
  const char* get() const { return set ? value.c_str() : nullptr; }
  bool set = false;
  std::string value;
};

// The runtime reads its stack size once, when it is loaded, which is before this module
// (which needs it) is: a later change to the environment does not reach the threads it
// makes, those it has made already included.
const EnvironmentValue kOmpStackSizeAtLoad("OMP_STACKSIZE");
const EnvironmentValue kGompStackSizeAtLoad("GOMP_STACKSIZE");

// n stacks of `perThread` bytes and the team's records, unless that is beyond any address
// space.
bool TeamStacksFit(int n, int64_t perThread) {
  if (perThread > (INT64_MAX - kTeamSlack) / std::max(n, 1)) return false;
  return AddressSpaceAvailable(int64_t(n) * perThread + kTeamSlack);
}

}  // namespace

bool ParseRuntimeStackSize(const char* text, uint64_t* bytes) {
  if (text == nullptr) return false;
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = uint64_t(*p - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // As an unsigned conversion takes it: "-64B" is a size just short of 2^64 bytes, which the
  // runtime accepts and then cannot give any thread.
  if (negative) value = 0 - value;
  while (IsSpace(*p)) ++p;
  int shift = 10;
  switch (*p) {
    case 'b': case 'B': shift = 0; ++p; break;
    case 'k': case 'K': shift = 10; ++p; break;
    case 'm': case 'M': shift = 20; ++p; break;
    case 'g': case 'G': shift = 30; ++p; break;
    default: break;
  }
  while (IsSpace(*p)) ++p;
  if (*p != '\0' || value > (UINT64_MAX >> shift)) return false;
  *bytes = value << shift;
  return true;
}

uint64_t RuntimeThreadStack(const char* ompStackSize, const char* gompStackSize,
                            uint64_t systemDefault) {
  uint64_t bytes = 0;
  // GOMP_STACKSIZE counts only when OMP_STACKSIZE does not read as a number at all.
  if (!ParseRuntimeStackSize(ompStackSize, &bytes) &&
      !ParseRuntimeStackSize(gompStackSize, &bytes)) {
    return systemDefault;
  }
  return bytes < kRuntimeStackMinimum ? systemDefault : bytes;
}

int64_t RunThreadAddressSpace() {
  uint64_t systemStack = uint64_t(8) << 20;
  uint64_t guard = 0;
  uint64_t page = 4096;
#if defined(__GLIBC__)
  // Without a setting the runtime's threads take the system's default stack.
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    size_t stack = 0, guardSize = 0;
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guardSize);
    pthread_attr_destroy(&attr);
    if (stack > 0) {
      systemStack = stack;
      guard = guardSize;
    }
  }
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize > 0) page = uint64_t(pageSize);
#endif
  // Read as the runtime read it at its start and as it reads now: the larger never
  // undercounts, whichever the runtime took.
  const uint64_t stack =
      std::max(RuntimeThreadStack(kOmpStackSizeAtLoad.get(), kGompStackSizeAtLoad.get(),
                                  systemStack),
               RuntimeThreadStack(std::getenv("OMP_STACKSIZE"), std::getenv("GOMP_STACKSIZE"),
                                  systemStack));
  if (stack > uint64_t(INT64_MAX) - guard - page) return INT64_MAX;
  return int64_t((stack + page - 1) / page * page + guard);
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
  // Every worker counted as new: the runtime may hold fewer threads than it did, and the
  // stacks of those it holds are mapped already, so the trial never counts too few.
  const int64_t perThread = RunThreadAddressSpace();
  int n = std::max(hostThreads_, 1);
  while (n > 1 && !TeamStacksFit(n - 1, perThread)) --n;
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
