// The OpenMP thread team of one filter run. The runtime ends the whole process when it
// cannot create a thread (or allocate its own records), and every thread's stack counts
// against a limit on the process's address space. So a run forms its team first, before
// its large allocations and with no more threads than the address space holds; every later
// parallel region of the run forks that same team (whose records the runtime keeps) or runs
// on the calling thread without entering the runtime. Nothing is created after the start,
// and a run that does not fit fails on its own allocations, which it reports.
#pragma once

#include <cstdint>

// For the length of a scope on the host's thread: limits the team to what the address
// space holds, turns off what would let a region's team differ from the run's (dynamic team
// sizes, nested teams) and forms the team. Everything changed is put back at the end.
// Inside a parallel region it does nothing.
class RunTeam {
 public:
  RunTeam() noexcept;
  ~RunTeam();
  RunTeam(const RunTeam&) = delete;
  RunTeam& operator=(const RunTeam&) = delete;

  // Threads the run's parallel regions use.
  int threads() const { return threads_; }

 private:
  bool active_ = false;
  int hostThreads_ = 1;
  int threads_ = 1;
  bool hostDynamic_ = false;
  int hostActiveLevels_ = 1;
};

// Address space one of the runtime's threads takes: the stack the runtime gives it
// (RuntimeThreadStack of the environment, as the runtime read it when it started or as it
// reads now, whichever is larger) rounded up to whole pages, and its guard.
int64_t RunThreadAddressSpace();

// One stack-size setting of the OpenMP runtime (the value of OMP_STACKSIZE or
// GOMP_STACKSIZE), read as the runtime reads it: white space, a decimal number with an
// optional sign (a negative one wraps around as an unsigned number), white space, an optional
// unit B, K, M or G in either case (bytes, KiB, MiB, GiB; KiB without one), white space.
// True with the size in bytes; false for any other text or a size beyond 64 bits.
bool ParseRuntimeStackSize(const char* text, uint64_t* bytes);

// The stack the runtime gives each of its threads, from the values of OMP_STACKSIZE and
// GOMP_STACKSIZE (null when unset): the first that parses, OMP_STACKSIZE first; a size below
// the runtime's 16 KiB minimum, or neither parsing, leaves the system's default stack.
uint64_t RuntimeThreadStack(const char* ompStackSize, const char* gompStackSize,
                            uint64_t systemDefault);

// True when `bytes` more of the address space could be mapped now: what a limit on the
// process's address space, or strict accounting of committed memory, allows. Always true
// where the system has no such test.
bool AddressSpaceAvailable(int64_t bytes);
