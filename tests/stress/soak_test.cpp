// A thousand filter runs with varied settings in one process: the heap and the resident
// memory must not grow from run to run.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "host/plugin_main.h"
#include "tests/stress/stress_support.h"

namespace {

using stress::Settings;

constexpr int kRuns = 1000;
constexpr int kWarmUp = 100;

Settings RandomSettings(std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Settings s;
  for (float& v : s.curve) v = unit(rng) * 1.2f - 0.1f;
  s.contrast = unit(rng) < 0.5f ? 0.0f : unit(rng) * 40.0f - 20.0f;
  const float feathers[] = {0.0f, -1.0f, 0.4f, 1.0f, 2.5f, 6.0f};
  s.feather = feathers[rng() % 6];
  s.maskSource = int32_t(rng() % 14) - 1;  // -1 and 12 too
  s.kernelType = int32_t(rng() % 3);
  s.autoLevels = (rng() & 1) != 0;
  return s;
}

TEST(Soak, AThousandRunsDoNotGrowTheProcess) {
  const stress::TeamSize team;
  std::mt19937 rng(20261212);
  // A few images of every depth and plane count; one tall enough for four tiles.
  struct Shape {
    int width, height;
  };
  const Shape shapes[] = {{17, 9}, {40, 23}, {9, 203}, {1, 1}, {64, 12}};
  const int depths[] = {8, 16, 32};
  const int planes[] = {1, 2, 3, 4};
  int64_t heapAfterWarmUp = 0, residentAfterWarmUp = 0, heapPeak = 0;
  int failures = 0;
  for (int run = 0; run < kRuns; ++run) {
    const Shape shape = shapes[rng() % 5];
    const HostImage image =
        stress::GradientImage(shape.width, shape.height, planes[rng() % 4], depths[rng() % 3]);
    HostOptions options;
    options.bigDocument = (rng() & 1) != 0;
    options.handleProcedures = rng() % 4 != 0;
    options.inputRowPadding = int32_t(rng() % 3) * 4;
    options.outputRowPadding = int32_t(rng() % 3) * 4;
    StandInHost host(PluginMain, image, options);
    if (rng() % 3 == 0 && shape.width > 2 && shape.height > 2) {
      host.SetFilterRect(HostRect32{1, 1, shape.height - 1, shape.width - 1});
    }
    host.SetScriptKeys(stress::Keys(RandomSettings(rng)));
    // Most runs go through every selector twice, as a host repeating the last filter does.
    const int repeats = rng() % 4 == 0 ? 1 : 2;
    for (int r = 0; r < repeats; ++r) {
      const StandInHost::RunOutcome outcome = host.Run();
      if (outcome.result != 0) ++failures;
    }
    EXPECT_EQ(host.lockCalls(), host.unlockCalls());
    EXPECT_EQ(host.badHandleUses(), 0);
    if (run == kWarmUp) {
      heapAfterWarmUp = stress::LiveHeapBytes();
      residentAfterWarmUp = stress::ResidentBytes();
    }
    if (run >= kWarmUp) heapPeak = std::max(heapPeak, stress::LiveHeapBytes());
  }
  EXPECT_EQ(failures, 0);
  const int64_t heapEnd = stress::LiveHeapBytes();
  const int64_t residentEnd = stress::ResidentBytes();
  const int64_t peakResident = stress::PeakResidentBytes();
  std::printf("soak: %d runs; heap after warm-up %lld bytes, at the end %lld, highest between %lld; "
              "resident after warm-up %lld kB, at the end %lld kB, peak %lld kB\n",
              kRuns, (long long)heapAfterWarmUp, (long long)heapEnd, (long long)heapPeak,
              (long long)residentAfterWarmUp / 1024, (long long)residentEnd / 1024,
              (long long)peakResident / 1024);
  testing::Test::RecordProperty("peak_resident_kB", int(peakResident / 1024));
  // Every run's memory is back before the next one: the live heap ends where it stood after
  // the warm-up, within allocator noise.
  EXPECT_LE(heapEnd - heapAfterWarmUp, stress::kHeapNoise);
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed blocks in quarantine, so resident size only means growth
  // without it.
  EXPECT_LE(residentEnd - residentAfterWarmUp, 4 * 1024 * 1024);
#endif
  EXPECT_TRUE(stress::NoLeaksSoFar());
}

}  // namespace
