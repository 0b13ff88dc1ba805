// Memory running out at every allocation of a filter run: each one in turn is refused, and
// the run must end with a no-memory or plain error result, release everything it holds and
// leave the instance able to run again with the same mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>

#include "host/plugin_main.h"
#include "image/vx_image.h"
#include "kit/kit.h"
#include "tests/stress/stress_support.h"

namespace {

using stress::Settings;

struct RunCase {
  const char* name;
  int width, height, planes, depth;
  Settings settings;
};

// Small images, but enough rows for four parallel tiles in some, and settings that reach
// the feather blur, the stretch and the sources with temporaries of their own.
std::vector<RunCase> Cases() {
  Settings plain;
  Settings feathered;
  feathered.feather = 2.5f;
  feathered.maskSource = 5;  // L*
  feathered.autoLevels = true;
  Settings smooth;
  smooth.kernelType = 0;
  smooth.contrast = 20;
  smooth.maskSource = 11;
  smooth.feather = 0.7f;
  Settings chroma;
  chroma.maskSource = 2;
  chroma.feather = 1.0f;
  return {
      {"8-bit RGB, 4 tiles, L* feathered", 23, 203, 3, 8, feathered},
      {"16-bit RGB, 1 tile, plain", 31, 17, 3, 16, plain},
      {"float RGB, 4 tiles, gaussian basis", 19, 201, 3, 32, smooth},
      {"16-bit grey, chroma energy", 29, 13, 1, 16, chroma},
      {"float grey with alpha, 4 tiles", 11, 200, 2, 32, feathered},
  };
}

// Turns refusals on from an index, and says afterwards whether any was made.
struct Injector {
  std::function<void(long)> arm;
  std::function<bool()> refusedAndDisarm;
};

Injector KitFromIndexOn() {
  return {[](long index) { KitFailAllocationsAfter(index); },
          [] {
            const bool refused = KitRefusedAllocations() > 0;
            KitFailAllocationsAfter(-1);
            return refused;
          }};
}

Injector OperatorNewAt(bool andAfter) {
  return {[andAfter](long index) { stress::FailOperatorNew(index, andAfter); },
          [] {
            const bool refused = stress::OperatorNewRefused();
            stress::FailOperatorNew(-1);
            return refused;
          }};
}

// Runs the start selector with a refusal at allocation 0, 1, 2, ... until a run needs no
// more allocations than the index. Every refused run must give one of `allowed`, keep the
// host's handles balanced and leave the instance able to run again.
void SweepStart(const RunCase& c, const Injector& injector, const std::vector<int16_t>& allowed) {
  const HostImage image = stress::GradientImage(c.width, c.height, c.planes, c.depth);
  const std::vector<uint8_t> expected =
      stress::ReferenceMask(image, HostRect32{0, 0, c.height, c.width}, c.settings);
  HostOptions options;
  options.inputRowPadding = 4 * 3;
  options.outputRowPadding = 4 * 2;
  for (long index = 0; index < 20000; ++index) {
    SCOPED_TRACE(testing::Message() << "refused from allocation " << index);
    StandInHost host(PluginMain, image, options);
    host.SetScriptKeys(stress::Keys(c.settings));
    ASSERT_EQ(host.Call(kSelectorPrepare), 0);
    injector.arm(index);
    const int16_t result = host.Call(kSelectorStart);
    const bool refused = injector.refusedAndDisarm();
    EXPECT_EQ(host.lockCalls(), host.unlockCalls());
    EXPECT_EQ(host.badHandleUses(), 0);
    EXPECT_TRUE(host.outputPaddingIntact());
    if (!refused) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(host.output().samples, expected);
      return;
    }
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), result), allowed.end())
        << "result " << result;
    // A refusal the run absorbed must not show in the mask, unless the host itself
    // refused a procedure (its descriptor, say) and the run saw less than it was given.
    if (result == 0 && host.refusedCalls() == 0) {
      EXPECT_EQ(host.output().samples, expected);
    }
    host.SetScriptKeys(stress::Keys(c.settings));
    ASSERT_EQ(host.Call(kSelectorStart), 0);
    ASSERT_EQ(host.output().samples, expected);
    if (testing::Test::HasFailure()) return;
  }
  ADD_FAILURE() << "the run never finished";
}

// The same through the processing entry alone: it throws, the caller's record and input
// stay as they were, and nothing is left allocated.
template <class Refusal>
void SweepProcessImage(const RunCase& c, const Injector& injector) {
  const HostImage image = stress::GradientImage(c.width, c.height, std::min(c.planes, 3), c.depth);
  const size_t sampleBytes = size_t(image.SampleBytes());
  const std::vector<uint8_t> expected =
      stress::ReferenceMask(image, HostRect32{0, 0, c.height, c.width}, c.settings);
  const FilterSettings settings = stress::ToFilterSettings(c.settings);
  for (long index = 0; index < 20000; ++index) {
    SCOPED_TRACE(testing::Message() << "refused from allocation " << index);
    std::vector<uint8_t> input = image.samples;
    std::vector<uint8_t> output(size_t(c.width) * size_t(c.height) * sampleBytes, 0xCD);
    stress::FailOperatorNew(-1);
    HostImageDesc desc{input.data(),         output.data(),
                       image.planes,         int32_t(image.RowBytes()),
                       int32_t(size_t(c.width) * sampleBytes),
                       c.width,              c.height,
                       c.depth == 8 ? 0 : c.depth == 16 ? 1 : 2};
    injector.arm(index);
    bool threw = false;
    try {
      ProcessImage(&desc, &settings);
    } catch (const Refusal&) {
      threw = true;
    } catch (...) {
      injector.refusedAndDisarm();
      ADD_FAILURE() << "an unexpected exception";
      return;
    }
    const long balance = stress::OperatorNewBalance();
    const bool refused = injector.refusedAndDisarm();
    EXPECT_EQ(balance, 0) << "blocks left behind";
    EXPECT_EQ(input, image.samples);
    if (!refused) {
      EXPECT_FALSE(threw);
      EXPECT_EQ(output, expected);
      return;
    }
    if (!threw) {
      EXPECT_EQ(output, expected);
    }
    if (testing::Test::HasFailure()) return;
  }
  ADD_FAILURE() << "the run never finished";
}

TEST(AllocationFailureOfOneArray, WrappedImageKeepsNothingWhenItsSecondArrayFails) {
  float pixels[12] = {};
  for (long index : {0L, 1L}) {
    stress::FailOperatorNew(index);
    EXPECT_THROW(VxImage(pixels, ImageSize{2, 2}, 3), std::bad_alloc) << index;
    const long balance = stress::OperatorNewBalance();
    stress::FailOperatorNew(-1);
    EXPECT_EQ(balance, 0) << index;
  }
}

class AllocationFailure : public testing::Test {
 protected:
  void SetUp() override {
    // One clean run of every case first, so tables and runtime state made on first use
    // do not count as growth.
    for (const RunCase& c : Cases()) {
      const HostImage image = stress::GradientImage(c.width, c.height, c.planes, c.depth);
      stress::ReferenceMask(image, HostRect32{0, 0, c.height, c.width}, c.settings);
      StandInHost host(PluginMain, image);
      host.SetScriptKeys(stress::Keys(c.settings));
      host.Run();
    }
    before_ = stress::LiveHeapBytes();
  }
  void TearDown() override {
    EXPECT_LE(stress::LiveHeapBytes() - before_, stress::kHeapNoise);
    EXPECT_TRUE(stress::NoLeaksSoFar());
  }
  stress::TeamSize team_;
  int64_t before_ = 0;
};

TEST_F(AllocationFailure, KitPlanesAndBuffersThroughTheHost) {
  for (const RunCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    SweepStart(c, KitFromIndexOn(), {kResultNoMemory});
  }
}

TEST_F(AllocationFailure, OperatorNewThroughTheHost) {
  // The module's own arrays report -1 (a plain failure); the host's own refusals surface
  // as its no-memory answers, which the module passes on.
  for (const RunCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    SweepStart(c, OperatorNewAt(false), {kResultAnyError, kResultNoMemory, 0});
  }
  // A heap that stays dry: every allocation after the first refused one fails too.
  SweepStart(Cases()[0], OperatorNewAt(true), {kResultAnyError, kResultNoMemory, 0});
}

// Every selector of a scripted run, from a fresh host: the instance record, the parameter
// block and the descriptors are made here too.
void SweepWholeRun(const RunCase& c, const HostOptions& options, const Injector& injector,
                   const std::vector<int16_t>& allowed) {
  const HostImage image = stress::GradientImage(c.width, c.height, c.planes, c.depth);
  const std::vector<uint8_t> expected =
      stress::ReferenceMask(image, HostRect32{0, 0, c.height, c.width}, c.settings);
  for (long index = 0; index < 20000; ++index) {
    SCOPED_TRACE(testing::Message() << "refused from allocation " << index);
    StandInHost host(PluginMain, image, options);
    host.SetScriptKeys(stress::Keys(c.settings));
    injector.arm(index);
    const StandInHost::RunOutcome outcome = host.Run();
    const bool refused = injector.refusedAndDisarm();
    EXPECT_EQ(host.lockCalls(), host.unlockCalls());
    EXPECT_EQ(host.badHandleUses(), 0);
    if (!refused) {
      EXPECT_EQ(outcome.result, 0);
      EXPECT_EQ(host.output().samples, expected);
      return;
    }
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), outcome.result), allowed.end())
        << "result " << outcome.result << " at selector " << outcome.selector;
    if (outcome.result == 0 && host.refusedCalls() == 0) {
      EXPECT_EQ(host.output().samples, expected);
    }
    // The host runs the filter again once memory is back.
    host.SetScriptKeys(stress::Keys(c.settings));
    ASSERT_EQ(host.Run().result, 0);
    ASSERT_EQ(host.output().samples, expected);
    if (testing::Test::HasFailure()) return;
  }
  ADD_FAILURE() << "the run never finished";
}

TEST_F(AllocationFailure, EverySelectorThroughTheHost) {
  const RunCase c = Cases()[1];
  HostOptions withProcedures;
  HostOptions localHandles;
  localHandles.handleProcedures = false;
  // The module's own handles: no memory for the instance or the parameter block is -108.
  SweepWholeRun(c, localHandles,
                {[](long index) { stress::FailCalloc(index); },
                 [] {
                   const bool refused = stress::CallocRefused();
                   stress::FailCalloc(-1);
                   return refused;
                 }},
                {kResultNoMemory});
  for (const HostOptions& options : {withProcedures, localHandles}) {
    SCOPED_TRACE(options.handleProcedures ? "host handles" : "local handles");
    SweepWholeRun(c, options, OperatorNewAt(false), {kResultAnyError, kResultNoMemory, 0});
    SweepWholeRun(c, options, KitFromIndexOn(), {kResultNoMemory});
  }
}

TEST_F(AllocationFailure, KitThroughTheProcessingEntry) {
  for (const RunCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    SweepProcessImage<NO_MEMORY_ERROR>(c, KitFromIndexOn());
  }
}

TEST_F(AllocationFailure, OperatorNewThroughTheProcessingEntry) {
  for (const RunCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    SweepProcessImage<std::bad_alloc>(c, OperatorNewAt(false));
  }
}

}  // namespace
