#include "host/plugin_main.h"

#include <gtest/gtest.h>

#include "host/parameters.h"
#include "tests/host/host_fixture.h"

using host_testing::PatternImage;

namespace {

PluginInstance* Instance(const StandInHost& host) {
  return static_cast<PluginInstance*>(host.InstanceBlock());
}

TEST(PluginMain, AboutMakesNoInstanceAndWritesNoResult) {
  StandInHost host(PluginMain, PatternImage(4, 4, 1, 8));
  EXPECT_EQ(host.About(), kResultUnwritten);
  EXPECT_EQ(host.dataSlot(), 0);
  EXPECT_EQ(host.lockCalls(), 0);
}

TEST(PluginMain, FirstParametersCallSetsUpTheInstance) {
  for (bool hostHandles : {true, false}) {
    SCOPED_TRACE(hostHandles ? "host handles" : "local handles");
    HostOptions options;
    options.handleProcedures = hostHandles;
    StandInHost host(PluginMain, PatternImage(4, 4, 1, 8), options);
    EXPECT_EQ(host.Call(kSelectorParameters), 0);
    ASSERT_NE(host.dataSlot(), 0);
    const PluginInstance* instance = Instance(host);
    EXPECT_NE(instance->channelPortsSuite, nullptr);
    EXPECT_NE(instance->bufferSuite, nullptr);
    EXPECT_EQ(instance->documentRecord, host.record().documentInfo);
    for (char* slot : instance->bufferSlots) EXPECT_EQ(slot, nullptr);
    const FilterParameters* block = ParameterBlock(&host.record());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->dialogFlag, 1);
    EXPECT_EQ(block->feather, 1.0);
    EXPECT_EQ(block->maskSource, 1);
    EXPECT_EQ(host.lockCalls(), host.unlockCalls());
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

TEST(PluginMain, MissingSuiteGivesSuiteErrorOnEveryCall) {
  struct Case {
    const char* name;
    HostOptions options;
  };
  HostOptions noBuffer, noPorts, noBasic;
  noBuffer.refuseBufferSuite = true;
  noPorts.refuseChannelPorts = true;
  noBasic.basicSuite = false;
  for (const Case& c : {Case{"buffer suite refused", noBuffer},
                        Case{"channel ports refused", noPorts},
                        Case{"no basic suite", noBasic}}) {
    SCOPED_TRACE(c.name);
    StandInHost host(PluginMain, PatternImage(4, 4, 1, 8), c.options);
    for (int16_t selector : {kSelectorParameters, kSelectorPrepare, kSelectorStart,
                             kSelectorContinue, kSelectorFinish}) {
      EXPECT_EQ(host.Call(selector), kResultSuiteMissing) << selector;
    }
    EXPECT_NE(host.dataSlot(), 0);
    EXPECT_EQ(host.lockCalls(), 5);
    EXPECT_EQ(host.unlockCalls(), 5);
    EXPECT_TRUE(host.requests().empty());
  }
}

TEST(PluginMain, UnknownSelectorsOnlyLockAndUnlock) {
  StandInHost host(PluginMain, PatternImage(4, 4, 1, 8));
  ASSERT_EQ(host.Call(kSelectorPrepare), 0);
  FilterParameters* block = ParameterBlock(&host.record());
  block->dialogFlag = 9;
  const PluginInstance before = *Instance(host);
  for (int16_t selector : {int16_t(6), int16_t(-1), int16_t(32767)}) {
    EXPECT_EQ(host.Call(selector), 0) << selector;
  }
  EXPECT_EQ(block->dialogFlag, 9);
  EXPECT_EQ(Instance(host)->bufferSuite, before.bufferSuite);
  EXPECT_EQ(host.lockCalls(), 4);
  EXPECT_EQ(host.unlockCalls(), 4);
}

TEST(PluginMain, NoMemoryForTheInstanceOrTheParameterBlock) {
  struct Case {
    const char* name;
    long newHandleFailAfter;
    bool lockFails;
    bool instanceMade;
  };
  const Case cases[] = {{"instance handle", 0, false, false},
                        {"instance lock", -1, true, false},
                        {"parameter block", 1, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostOptions options;
    options.newHandleFailAfter = c.newHandleFailAfter;
    options.lockFails = c.lockFails;
    StandInHost host(PluginMain, PatternImage(4, 4, 1, 8), options);
    EXPECT_EQ(host.Call(kSelectorParameters), kResultNoMemory);
    EXPECT_EQ(host.dataSlot() != 0, c.instanceMade);
    EXPECT_EQ(host.record().parameters, nullptr);
    EXPECT_EQ(host.lockCalls() - (c.lockFails ? 1 : 0), host.unlockCalls());
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

TEST(PluginMain, ContinueEmptiesBothAreasInEitherForm) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "32-bit" : "16-bit");
    HostOptions options;
    options.bigDocument = big;
    StandInHost host(PluginMain, PatternImage(6, 5, 1, 8), options);
    HostFilterRecord& record = host.record();
    record.inRect = record.outRect = HostRect16{1, 2, 3, 4};
    record.bigDocument->inRect = record.bigDocument->outRect = HostRect32{1, 2, 3, 4};
    ASSERT_EQ(host.Call(kSelectorContinue), 0);
    const HostRect32 zero32{0, 0, 0, 0};
    const HostRect32 cell32{1, 2, 3, 4};
    const HostRect32& expect32 = big ? zero32 : cell32;
    EXPECT_EQ(std::memcmp(&record.bigDocument->inRect, &expect32, sizeof(HostRect32)), 0);
    EXPECT_EQ(std::memcmp(&record.bigDocument->outRect, &expect32, sizeof(HostRect32)), 0);
    const int16_t v = big ? 1 : 0;
    EXPECT_EQ(record.inRect.top, v);
    EXPECT_EQ(record.outRect.top, v);
    EXPECT_EQ(record.outRect.right, big ? 4 : 0);
  }
}

TEST(PluginMain, FailureInsideTheRunGivesAnyErrorAndUnlocks) {
  // A feather of 1e9 pixels is a blur the kit refuses.
  StandInHost host(PluginMain, PatternImage(8, 8, 3, 8));
  host.SetScriptKeys({DescriptorEntry::Float(kKeyFeather, 1e9)});
  const StandInHost::RunOutcome outcome = host.Run();
  EXPECT_EQ(outcome.result, kResultAnyError);
  EXPECT_EQ(outcome.selector, kSelectorStart);
  EXPECT_EQ(host.lockCalls(), host.unlockCalls());
  // The instance survives: the next run with a sound feather succeeds.
  host.SetScriptKeys({DescriptorEntry::Float(kKeyFeather, 1.0)});
  EXPECT_EQ(host.Run().result, 0);
}

TEST(PluginMain, FinishWritesTheSixteenKeys) {
  StandInHost host(PluginMain, PatternImage(4, 4, 1, 8));
  ASSERT_EQ(host.Call(kSelectorPrepare), 0);
  ASSERT_EQ(host.Call(kSelectorFinish), 0);
  const std::vector<DescriptorEntry> written = host.HeldDescriptor();
  ASSERT_EQ(written.size(), 16u);
  EXPECT_EQ(written[12].key, kKeyFeather);
  EXPECT_EQ(written[12].number, 1.0);
}

}  // namespace
