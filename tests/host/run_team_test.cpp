#include "host/run_team.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "host/processing.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TeamThreadIds;

// The runtime settings a run may change, as the host had them.
struct HostSettings {
  int threads;
  bool dynamic;
  int activeLevels;
  void Apply() const {
    omp_set_num_threads(threads);
    omp_set_dynamic(dynamic);
    omp_set_max_active_levels(activeLevels);
  }
  void ExpectCurrent() const {
    EXPECT_EQ(omp_get_max_threads(), threads);
    EXPECT_EQ(omp_get_dynamic() != 0, dynamic);
    EXPECT_EQ(omp_get_max_active_levels(), activeLevels);
  }
};

TEST(RunTeam, RunsOnTheHostsTeamAndPutsBackWhatItChanged) {
  const HostSettings saved{omp_get_max_threads(), omp_get_dynamic() != 0,
                           omp_get_max_active_levels()};
  const HostSettings cases[] = {{5, false, 1}, {3, true, 4}, {1, false, 1}, {9, true, 1}};
  for (const HostSettings& host : cases) {
    SCOPED_TRACE(testing::Message() << host.threads << " threads, dynamic " << host.dynamic
                                    << ", " << host.activeLevels << " active levels");
    host.Apply();
    {
      const RunTeam team;
      // The address space is not limited here: the host's team size stands, and nothing
      // may change a region's team from the run's.
      EXPECT_EQ(team.threads(), host.threads);
      EXPECT_EQ(omp_get_max_threads(), host.threads);
      EXPECT_EQ(omp_get_dynamic(), 0);
      EXPECT_EQ(omp_get_max_active_levels(), 1);
    }
    host.ExpectCurrent();
  }
  // Inside a parallel region there is no team to form and nothing is changed.
  const HostSettings inner{4, false, 1};
  inner.Apply();
  int threadsSeen = 0;
#pragma omp parallel num_threads(2)
  {
#pragma omp master
    {
      const RunTeam team;
      threadsSeen = team.threads();
    }
  }
  EXPECT_EQ(threadsSeen, 1);
  inner.ExpectCurrent();
  saved.Apply();
}

TEST(RunTeam, AddressSpaceTrialMapsNothingAndRefusesTheImpossible) {
  EXPECT_TRUE(AddressSpaceAvailable(0));
  EXPECT_TRUE(AddressSpaceAvailable(int64_t(1) << 20));
  EXPECT_TRUE(AddressSpaceAvailable(int64_t(8) * RunThreadAddressSpace()));
  // Beyond what a 64-bit process can map.
  EXPECT_FALSE(AddressSpaceAvailable(int64_t(1) << 62));
  EXPECT_GE(RunThreadAddressSpace(), int64_t(64) << 10);
}

// The runtime creates threads only when a region asks for more than the one before it had;
// a run forms its team at the start and every region after uses it, so no thread is made
// later in the run (where one the address space cannot hold ends the process). A feather
// on 64 rows gives the blur work for two threads only.
TEST(RunTeam, AWholeRunCreatesNoThreadAfterItsStart) {
  const int saved = omp_get_max_threads();
  const int team = omp_get_num_procs() + 2;
  omp_set_num_threads(team);
  constexpr int kWidth = 2000, kHeight = 64;
  std::vector<uint16_t> input(size_t(kWidth) * kHeight * 3);
  for (size_t i = 0; i < input.size(); ++i) input[i] = uint16_t((i * 7919) % 32768);
  std::vector<uint16_t> output(size_t(kWidth) * kHeight);
  FilterSettings settings{};
  for (int k = 0; k < 11; ++k) settings.curve[k] = float(k) / 10.0f;
  settings.maskSource = 1;
  settings.kernelType = 1;
  settings.feather = 2.0f;
  HostImageDesc desc{input.data(), output.data(), 3, kWidth * 6, kWidth * 2, kWidth, kHeight, 1};
  const std::set<long> before = TeamThreadIds();
  ASSERT_EQ(int(before.size()), team);
  ProcessImage(&desc, &settings);
  const std::set<long> after = TeamThreadIds();
  EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
  omp_set_num_threads(saved);
}

}  // namespace
