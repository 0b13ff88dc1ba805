#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "image/parallel_for.h"
#include "image/row_kernels_loop.h"

namespace {

// Restores the team size a test changes.
class ThreadCount {
 public:
  explicit ThreadCount(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ThreadCount() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

TEST(ParallelForBlocks, EveryIndexOnceInContiguousBlocks) {
  for (int threads : {1, 3, 8}) {
    for (int count : {1, 2, 7, 400}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " indices");
      ThreadCount team(threads);
      std::vector<int> owner(size_t(count), -1), seen(size_t(count), 0);
      tessarin::ParallelForBlocks(5, 5 + count, [&](int lo, int hi) {
        for (int i = lo; i < hi; ++i) {
          owner[size_t(i - 5)] = lo;
          ++seen[size_t(i - 5)];
        }
      });
      for (int i = 0; i < count; ++i) ASSERT_EQ(seen[size_t(i)], 1) << i;
      // A block's indices are the ones from its start up to the next block's start.
      for (int i = 1; i < count; ++i)
        ASSERT_TRUE(owner[size_t(i)] == owner[size_t(i - 1)] || owner[size_t(i)] == i + 5) << i;
    }
  }
}

TEST(ParallelForBlocks, EmptyRangeCallsNothing) {
  int calls = 0;
  tessarin::ParallelForBlocks(3, 3, [&](int, int) { ++calls; });
  tessarin::ParallelForBlocks(3, 1, [&](int, int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(ParallelForBlocks, ExceptionFromAWorkerReachesTheCaller) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ThreadCount team(threads);
    EXPECT_THROW(tessarin::ParallelForBlocks(0, 100,
                                             [](int lo, int hi) {
                                               if (lo <= 60 && 60 < hi) throw std::range_error("60");
                                             }),
                 std::range_error);
  }
}

// Work for one thread runs on the calling thread without entering the runtime, which makes
// a team record for every region it serialises (and ends the process when it cannot): the
// loop's body sees no region of the loop's own.
TEST(ParallelForBlocks, OneThreadsWorkStaysOutOfTheRuntime) {
  struct Case {
    const char* name;
    int threads;
    bool insideARegion;
    int rows;  // 1: one block; 400: enough for the row loop to fork
    int level;  // regions around the body
  };
  const Case cases[] = {
      {"one block", 8, false, 1, 0},
      {"team of one", 1, false, 400, 0},
      {"inside another region", 4, true, 400, 1},
      {"the whole team", 4, false, 400, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadCount team(c.threads);
    std::atomic<int> deepest{-1};
    auto note = [&] {
      const int level = omp_get_level();
      int seen = deepest.load();
      while (level > seen && !deepest.compare_exchange_weak(seen, level)) {
      }
    };
    auto loops = [&] {
      tessarin::ParallelForBlocks(0, c.rows, [&](int, int) { note(); });
      row_kernels::ForEachGroup(c.rows, 400, 400, 1, [&](std::ptrdiff_t) { note(); });
    };
    if (c.insideARegion) {
#pragma omp parallel num_threads(2)
      loops();
    } else {
      loops();
    }
    EXPECT_EQ(deepest.load(), c.level);
  }
}

}  // namespace
