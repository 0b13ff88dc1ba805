#include "host/run_team.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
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

constexpr uint64_t kKiB = uint64_t(1) << 10;
constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

// What the OpenMP runtime made of each value, seen in the stack size of its threads.
TEST(RuntimeStackSize, ReadsEachValueAsTheRuntimeDoes) {
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;  // none: the runtime calls the value invalid
  };
  const Case cases[] = {
      // KiB without a unit; B, K, M, G in either case.
      {"64", 64 * kKiB},
      {"64k", 64 * kKiB},
      {"64K", 64 * kKiB},
      {"64b", 64},
      {"64B", 64},
      {"64m", 64 * kMiB},
      {"64M", 64 * kMiB},
      {"1g", kGiB},
      {"1G", kGiB},
      // White space around the number and the unit, a plus sign, leading zeros (decimal).
      {" 64M", 64 * kMiB},
      {"64M ", 64 * kMiB},
      {"\t\n64 \v M\r\f", 64 * kMiB},
      {"64 k", 64 * kKiB},
      {"+64M", 64 * kMiB},
      {" +64", 64 * kKiB},
      {"064M", 64 * kMiB},
      // Zero reads; the runtime then refuses it as too small.
      {"0", 0},
      {"-0", 0},
      // A minus sign wraps around, and only an overflow of the unit makes it invalid.
      {"-64B", 0 - uint64_t(64)},
      {"-64M", std::nullopt},
      {"-18446744073709551616B", std::nullopt},
      // The largest sizes in each unit, and one more.
      {"18446744073709551615B", UINT64_MAX},
      {"18446744073709551616B", std::nullopt},
      {"18014398509481983", ((uint64_t(1) << 54) - 1) << 10},
      {"18014398509481984", std::nullopt},
      {"17179869183G", ((uint64_t(1) << 34) - 1) << 30},
      {"17179869184G", std::nullopt},
      {"99999999999999999999", std::nullopt},
      // Anything else.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"M", std::nullopt},
      {"abc", std::nullopt},
      {"64MB", std::nullopt},
      {"64KB", std::nullopt},
      {"64k k", std::nullopt},
      {"64T", std::nullopt},
      {"64Mx", std::nullopt},
      {"64 +", std::nullopt},
      {"1.5M", std::nullopt},
      {"1e3", std::nullopt},
      {"0x40M", std::nullopt},
      {"+ 64", std::nullopt},
      {"++64", std::nullopt},
      {"- 64", std::nullopt},
      {"\xef\xbc\x96\xef\xbc\x94", std::nullopt},  // full-width digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    uint64_t bytes = 12345;
    EXPECT_EQ(ParseRuntimeStackSize(c.text, &bytes), c.bytes.has_value());
    if (c.bytes) {
      EXPECT_EQ(bytes, *c.bytes);
    }
  }
  uint64_t bytes = 0;
  EXPECT_FALSE(ParseRuntimeStackSize(nullptr, &bytes));
}

// Which of the two variables the runtime takes, and when it keeps the system's default.
TEST(RuntimeStackSize, TakesOmpFirstAndKeepsTheDefaultForRefusedSizes) {
  constexpr uint64_t kDefault = 8 * kMiB;
  struct Case {
    const char* omp;
    const char* gomp;
    uint64_t stack;
  };
  const Case cases[] = {
      {nullptr, nullptr, kDefault},
      {"64M", nullptr, 64 * kMiB},
      {nullptr, "65536", 64 * kMiB},
      {"32M", "64M", 32 * kMiB},
      // GOMP_STACKSIZE only when OMP_STACKSIZE is not a number at all.
      {"abc", "64M", 64 * kMiB},
      {"", "64M", 64 * kMiB},
      {"17179869184G", "64M", 64 * kMiB},
      {"abc", "junk", kDefault},
      // Below 16 KiB the runtime keeps its default, and does not read the other variable.
      {"4", "64M", kDefault},
      {"64b", "64M", kDefault},
      {"64MB", "4", kDefault},
      {"16383B", nullptr, kDefault},
      {"16K", nullptr, 16 * kKiB},
      {"1024M", nullptr, kGiB},
      {"-64B", nullptr, 0 - uint64_t(64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.omp ? c.omp : "(unset)") << " / "
                                    << (c.gomp ? c.gomp : "(unset)"));
    EXPECT_EQ(RuntimeThreadStack(c.omp, c.gomp, kDefault), c.stack);
  }
}

// Sets an environment variable for the length of a scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The team is sized by the stack the settings give, and never by less than the runtime took
// when it started: a later change of the environment does not reach its threads.
TEST(RunTeam, IsSizedByTheRuntimesStackSetting) {
  const int saved = omp_get_max_threads();
  const int64_t atStart = RunThreadAddressSpace();
  {
    const ScopedEnvironment omp("OMP_STACKSIZE", "100M");
    EXPECT_GE(RunThreadAddressSpace(), int64_t(100 * kMiB));
    EXPECT_LE(RunThreadAddressSpace(), std::max(atStart, int64_t(101 * kMiB)));
  }
  {
    const ScopedEnvironment omp("OMP_STACKSIZE", "16K");
    EXPECT_EQ(RunThreadAddressSpace(), atStart);
  }
  omp_set_num_threads(4);
  {
    // More than a 64-bit process can map for even one thread: the run keeps to its own.
    const ScopedEnvironment omp("OMP_STACKSIZE", nullptr);
    const ScopedEnvironment gomp("GOMP_STACKSIZE", "1000000G");
    const RunTeam team;
    EXPECT_EQ(team.threads(), 1);
  }
  {
    const ScopedEnvironment omp("OMP_STACKSIZE", "-64B");
    EXPECT_EQ(RunThreadAddressSpace(), INT64_MAX);
    const RunTeam team;
    EXPECT_EQ(team.threads(), 1);
  }
  EXPECT_EQ(RunTeam().threads(), 4);
  omp_set_num_threads(saved);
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
