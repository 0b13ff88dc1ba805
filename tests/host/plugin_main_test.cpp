/*
 * Drives PluginMain, the entry point a host calls with a selector, a filter record, a data slot
 * and a result cell, through StandInHost. StandInHost supplies a pattern image, counts lock and
 * unlock calls and records misuse of handles. The instance lives in a handle kept in the data slot
 * and is set up by the first call, together with the record's parameter block; every call locks
 * and unlocks once. FaultyProcedures makes the host's handle procedures answer null or blockless
 * handles, or throw, and Heal restores them. The tests check that failures give a result code,
 * leave no handle behind, and let the next call recover.
 */
#include "host/plugin_main.h"

#include <gtest/gtest.h>

#include "host/parameters.h"
#include "tests/host/host_fixture.h"

using host_testing::FaultyProcedures;
using host_testing::PatternImage;

namespace {

// Reads the host's instance block as a PluginInstance; this holds only after some call has filled
// the data slot.
PluginInstance* Instance(const StandInHost& host) {
  return static_cast<PluginInstance*>(host.InstanceBlock());
}

TEST(PluginMain, AboutMakesNoInstanceAndWritesNoResult) {
  StandInHost host(PluginMain, PatternImage(4, 4, 1, 8));
  // About never writes the result cell, so it still holds kResultUnwritten, and it neither makes
  // an instance nor locks anything.
  EXPECT_EQ(host.About(), kResultUnwritten);
  EXPECT_EQ(host.dataSlot(), 0);
  EXPECT_EQ(host.lockCalls(), 0);
}

TEST(PluginMain, MissingRecordSlotOrResultCellIsRefusedUntouched) {
  StandInHost host(PluginMain, PatternImage(4, 4, 1, 8));
  intptr_t slot = 0;
  for (int16_t selector : {kSelectorParameters, kSelectorPrepare, kSelectorStart,
                           kSelectorContinue, kSelectorFinish}) {
    SCOPED_TRACE(selector);
    int16_t result = 0;
    // A missing record or slot sets the result to kResultAnyError, and a missing result cell
    // leaves the slot at 0; no call locks a handle.
    PluginMain(selector, nullptr, &slot, &result);
    EXPECT_EQ(result, kResultAnyError);
    result = 0;
    PluginMain(selector, &host.record(), nullptr, &result);
    EXPECT_EQ(result, kResultAnyError);
    PluginMain(selector, &host.record(), &slot, nullptr);
    EXPECT_EQ(slot, 0);
  }
  EXPECT_EQ(host.lockCalls(), 0);
  EXPECT_EQ(host.dataSlot(), 0);
}

TEST(PluginMain, FirstParametersCallSetsUpTheInstance) {
  // With the host's handle procedures and with local ones alike, the first parameters call fills
  // the slot and takes both suites. It also keeps the record's document info, leaves every buffer
  // slot empty, and writes a parameter block with dialogFlag 1, feather 1.0 and maskSource 1.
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
  // Each missing suite makes all five selectors answer kResultSuiteMissing; the instance is still
  // made, each call locks and unlocks once, and the host gets no requests.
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
  // Selectors 6, -1 and 32767 return 0 without touching the parameter block or the instance; with
  // the prepare call that makes four calls, each locking and unlocking once.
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
  // A failure count of 0 fails the instance handle, lockFails fails its lock, and 1 lets the
  // instance be made but fails the parameter block; every case answers kResultNoMemory and keeps
  // no parameter block.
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
    // A lock that failed took nothing, so it has no matching unlock.
    EXPECT_EQ(host.lockCalls() - (c.lockFails ? 1 : 0), host.unlockCalls());
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

// Whatever the host's handle procedures answer, no selector crashes: a handle that cannot
// serve (null, without a block, or not lockable) is dropped, the call reports -108, and
// once the host has memory again the next call makes what it needs and runs.
TEST(PluginMain, HandlesWithoutABlockOrALockNeverReachASelector) {
  using Fault = FaultyProcedures::Fault;
  struct Step {
    int16_t selector;
    int16_t result;
  };
  struct Case {
    const char* name;
    std::vector<Step> before;  // with sound procedures
    void (*arm)(FaultyProcedures&, StandInHost&);
    std::vector<Step> faulty;
    std::vector<Step> healed;  // after the procedures are sound again
  };
  // With no instance, every selector answers kResultNoMemory; steps name selectors by their raw
  // values 1 to 5.
  const std::vector<Step> allFail = {{1, kResultNoMemory}, {2, kResultNoMemory},
                                     {3, kResultNoMemory}, {4, kResultNoMemory},
                                     {5, kResultNoMemory}};
  // The instance exists, its parameter block does not: finish and continue have nothing to
  // do without it, the others try again.
  const std::vector<Step> noBlock = {{1, kResultNoMemory}, {3, kResultNoMemory},
                                     {2, kResultNoMemory}, {5, 0}, {4, 0}, {3, kResultNoMemory}};
  // The plain sequence with every step succeeding, played once the procedures are healed.
  const std::vector<Step> run = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
  const Case cases[] = {
      {"instance: new answers null", {},
       [](FaultyProcedures& f, StandInHost&) { f.newFault = Fault::kNull, f.newFaultFrom = 0; },
       allFail, run},
      {"instance: new answers a handle without a block", {},
       [](FaultyProcedures& f, StandInHost&) {
         f.newFault = Fault::kBlockless, f.newFaultFrom = 0;
       },
       allFail, run},
      {"instance: lock answers null", {{2, 0}},
       [](FaultyProcedures& f, StandInHost&) { f.lockFault = Fault::kNull; }, allFail, run},
      {"parameter block: new answers null", {},
       [](FaultyProcedures& f, StandInHost&) { f.newFault = Fault::kNull, f.newFaultFrom = 1; },
       noBlock, run},
      {"parameter block: new answers a handle without a block", {},
       [](FaultyProcedures& f, StandInHost&) {
         f.newFault = Fault::kBlockless, f.newFaultFrom = 1;
       },
       noBlock, run},
      {"parameter block: new answers a handle without a block on a later call", {{4, 0}},
       [](FaultyProcedures& f, StandInHost& host) {
         // The host dropped the block it held; every new handle is empty too.
         host.record().parameters = nullptr;
         f.newFault = Fault::kBlockless, f.newFaultFrom = 0;
       },
       {{3, kResultNoMemory}, {5, 0}, {1, kResultNoMemory}, {3, kResultNoMemory}}, run},
      {"parameter block: the host hands over a handle without a block", {{2, 0}},
       [](FaultyProcedures& f, StandInHost& host) {
         // Only the record's handle is faulty; new handles still get blocks, so both steps succeed
         // and the blockless handle must not outlive them.
         host.record().parameters = f.MakeBlockless();
       },
       {{3, 0}, {5, 0}}, run},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost host(PluginMain, PatternImage(6, 5, 3, 16));
    FaultyProcedures faulty(host);
    // Runs a step list and checks each result, labelled with its phase and selector.
    auto play = [&](const std::vector<Step>& steps, const char* phase) {
      for (const Step& step : steps) {
        EXPECT_EQ(host.Call(step.selector), step.result)
            << phase << ", selector " << step.selector;
      }
    };
    play(c.before, "before");
    c.arm(faulty, host);
    play(c.faulty, "faulty");
    // Nothing unusable was kept: no empty handle lives on, in the slot or anywhere else.
    EXPECT_EQ(faulty.blocklessLive(), 0);
    faulty.Heal();
    play(c.healed, "healed");
    // After healing, the record must hold a parameter block, with no handle left locked or
    // misused.
    EXPECT_NE(ParameterBlock(&host.record()), nullptr);
    EXPECT_EQ(faulty.blocklessLive(), 0);
    EXPECT_EQ(host.lockCalls(), host.unlockCalls());
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

// A complete table may leave out its lock or unlock procedure: the block is then read
// through the handle, and the host's unlock is called only for a lock its lock procedure
// took. Two runs each, so the second finds the instance in the slot.
TEST(PluginMain, LockAndUnlockAreCalledInPairsWhenEitherIsMissing) {
  struct Case {
    const char* name;
    bool lock, unlock;
  };
  const Case cases[] = {{"both present", true, true},
                        {"lock missing", false, true},
                        {"unlock missing", true, false},
                        {"both missing", false, false}};
  const HostImage image = PatternImage(9, 7, 3, 16);
  const std::vector<DescriptorEntry> keys = {DescriptorEntry::Float(kKeyZZ11, 1.0),
                                             DescriptorEntry::Float(kKeyZZZ1 + 3, 0.6)};
  // Both runs of every case use the same image and keys, so each case must produce the samples of
  // the first.
  std::vector<uint8_t> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost host(PluginMain, image);
    HostHandleProcedures* procedures = host.record().handleProcedures;
    // Only the named procedure is removed; the rest of the host's table stays in place.
    if (!c.lock) procedures->lock = nullptr;
    if (!c.unlock) procedures->unlock = nullptr;
    for (int run = 0; run < 2; ++run) {
      host.SetScriptKeys(keys);
      ASSERT_EQ(host.Run().result, 0) << "run " << run;
    }
    if (expected.empty()) expected = host.output().samples;
    EXPECT_EQ(host.output().samples, expected);
    // Without a lock procedure the host sees neither call; without an unlock procedure its
    // locks cannot be given back.
    EXPECT_EQ(host.lockCalls() > 0, c.lock);
    EXPECT_EQ(host.unlockCalls(), c.lock && c.unlock ? host.lockCalls() : 0);
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

// A host written in C++ may throw from any procedure. During set-up that must not leave the
// new instance handle locked and lost: the call reports -1, the slot stays empty, and the
// next call sets up afresh.
TEST(PluginMain, HostProceduresThatThrowLeaveNoHandleBehind) {
  using Fault = FaultyProcedures::Fault;
  struct Case {
    const char* name;
    bool hostHandles;
    void (*arm)(FaultyProcedures&);
  };
  const Case cases[] = {
      {"suite acquisition throws", true, [](FaultyProcedures& f) { f.acquireThrows = true; }},
      {"suite acquisition throws, local handles", false,
       [](FaultyProcedures& f) { f.acquireThrows = true; }},
      {"new-handle throws for the parameter block", true,
       [](FaultyProcedures& f) { f.newFault = Fault::kThrow, f.newFaultFrom = 1; }},
      {"new-handle throws for the instance", true,
       [](FaultyProcedures& f) { f.newFault = Fault::kThrow, f.newFaultFrom = 0; }},
      {"lock throws for the new instance", true,
       [](FaultyProcedures& f) { f.lockFault = Fault::kThrow; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostOptions options;
    options.handleProcedures = c.hostHandles;
    StandInHost host(PluginMain, PatternImage(4, 4, 1, 8), options);
    FaultyProcedures faulty(host);
    c.arm(faulty);
    // Set-up fails with kResultAnyError, the slot stays 0, and the record keeps no parameter
    // block.
    EXPECT_EQ(host.Call(kSelectorParameters), kResultAnyError);
    EXPECT_EQ(host.dataSlot(), 0);
    EXPECT_EQ(host.record().parameters, nullptr);
    // FaultyProcedures counts handles made and disposed, so equal counts mean no handle was lost.
    EXPECT_EQ(faulty.made, faulty.disposed);
    EXPECT_EQ(host.lockCalls(), host.unlockCalls());
    // After Heal the next parameters call must set up afresh, and a start call must run on that
    // instance.
    faulty.Heal();
    EXPECT_EQ(host.Call(kSelectorParameters), 0);
    EXPECT_NE(host.dataSlot(), 0);
    EXPECT_EQ(host.Call(kSelectorStart), 0);
    EXPECT_EQ(host.badHandleUses(), 0);
  }
  // An unlock that throws at the end of a call is reported, not let through.
  StandInHost host(PluginMain, PatternImage(4, 4, 1, 8));
  FaultyProcedures faulty(host);
  faulty.unlockThrows = true;
  EXPECT_EQ(host.Call(kSelectorPrepare), kResultAnyError);
  faulty.Heal();
  EXPECT_EQ(host.Call(kSelectorStart), 0);
}

TEST(PluginMain, ContinueEmptiesBothAreasInEitherForm) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "32-bit" : "16-bit");
    HostOptions options;
    options.bigDocument = big;
    StandInHost host(PluginMain, PatternImage(6, 5, 1, 8), options);
    HostFilterRecord& record = host.record();
    // Both forms of the rectangles are set to (1, 2, 3, 4). Continue must zero only the form the
    // document uses, the 32-bit one when bigDocument is set and the 16-bit one otherwise, and
    // leave the other as it was.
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
  // Run reports which selector failed: the blur fails at start, and the locks still balance.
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
  // After prepare and finish the host holds 16 descriptor entries, and entry 12 is the feather key
  // with its default of 1.0.
  const std::vector<DescriptorEntry> written = host.HeldDescriptor();
  ASSERT_EQ(written.size(), 16u);
  EXPECT_EQ(written[12].key, kKeyFeather);
  EXPECT_EQ(written[12].number, 1.0);
}

}  // namespace
