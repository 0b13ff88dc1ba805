/*
 * Tests the parameter layer, which keeps the filter's settings in a block held by a host handle
 * and moves them to and from scripting descriptors. EnsureParameters must run first: it makes a
 * default block when the record holds none, or holds a handle without a block, and reports
 * no-memory when it cannot. ParameterBlock then gives that block. LoadScriptedSettings fills it
 * from the host's descriptor and sets the dialog flag, and StoreScriptedSettings writes it back as
 * a new descriptor. Host options and FaultyProcedures steer the StandInHost to check key order,
 * float rounding, close status, handle disposal and when scripting counts as available.
 */
#include "host/parameters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/host/host_fixture.h"

using host_testing::BoundInstance;
using host_testing::FaultyProcedures;
using host_testing::NoEntry;
using host_testing::PatternImage;

namespace {

// Curve entries 0 to 8 take consecutive keys from kKeyZZZ1; entries 9 and 10 take two keys of
// their own.
HostKey Curve(int i) { return i < 9 ? kKeyZZZ1 + HostKey(i) : (i == 9 ? kKeyZZ10 : kKeyZZ11); }

// The values EnsureParameters writes: a zero curve and contrast, feather 1, mask source 1, kernel
// type 1 and auto-levels off.
void ExpectDefaults(const FilterParameters& block) {
  for (double v : block.curve) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(block.contrast, 0.0);
  EXPECT_EQ(block.feather, 1.0);
  EXPECT_EQ(block.maskSource, 1);
  EXPECT_EQ(block.kernelType, 1);
  EXPECT_EQ(block.autoLevels, 0);
}

TEST(Parameters, KeyCodesAndKeyList) {
  EXPECT_EQ(kKeyZZZ1, 0x5A5A5A31u);
  EXPECT_EQ(kKeyZZ10, 0x5A5A3130u);
  EXPECT_EQ(kKeyZZ11, 0x5A5A3131u);
  EXPECT_EQ(kKeyContrast, 0x434E5452u);
  EXPECT_EQ(kKeyFeather, 0x46544852u);
  EXPECT_EQ(kKeyAutoLevels, 0x4155544Fu);
  EXPECT_EQ(kKeyMaskSource, 0x4D41534Bu);
  EXPECT_EQ(kKeyKernelType, 0x4B455254u);
  // Sixteen keys plus a terminating 0 make 17 four-byte entries, 68 bytes in all.
  EXPECT_EQ(sizeof(kScriptingKeys), 68u);
  const HostKey expected[17] = {Curve(0), Curve(1), Curve(2), Curve(3), Curve(4), Curve(5),
                                Curve(6), Curve(7), Curve(8), Curve(9), Curve(10),
                                kKeyContrast, kKeyFeather, kKeyAutoLevels, kKeyMaskSource,
                                kKeyKernelType, 0};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(kScriptingKeys[i], expected[i]) << i;
}

TEST(Parameters, EnsureCreatesDefaultsOnceAndNeverTouchesAnExistingBlock) {
  for (bool hostHandles : {true, false}) {
    SCOPED_TRACE(hostHandles ? "host handles" : "local handles");
    HostOptions options;
    options.handleProcedures = hostHandles;
    StandInHost host(NoEntry, PatternImage(4, 4, 1, 8), options);
    BoundInstance bound(host);
    EnsureParameters(&bound.instance);
    EXPECT_EQ(bound.result, 0);
    FilterParameters* block = ParameterBlock(&host.record());
    ASSERT_NE(block, nullptr);
    ExpectDefaults(*block);
    // The fresh host block holds garbage where nothing is written; a local one holds zeros.
    EXPECT_EQ(block->dialogFlag, hostHandles ? 0xCB : 0x00);
    EXPECT_EQ(block->unused2[0], hostHandles ? 0xCB : 0x00);

    block->feather = 7.0;
    // A second call with a block already present must keep the same handle and leave the edited
    // feather at 7.
    const HostHandle before = host.record().parameters;
    EnsureParameters(&bound.instance);
    EXPECT_EQ(host.record().parameters, before);
    EXPECT_EQ(block->feather, 7.0);
  }
}

TEST(Parameters, EnsureReportsNoMemoryAndLeavesTheHandleNull) {
  HostOptions options;
  // New-handle fails from its first call, so no block can ever be made.
  options.newHandleFailAfter = 0;
  StandInHost host(NoEntry, PatternImage(4, 4, 1, 8), options);
  BoundInstance bound(host);
  EnsureParameters(&bound.instance);
  EXPECT_EQ(bound.result, kResultNoMemory);
  EXPECT_EQ(host.record().parameters, nullptr);
  // With no block the scripting routines touch nothing.
  host.SetScriptKeys({DescriptorEntry::Float(kKeyFeather, 2.0)});
  EXPECT_EQ(LoadScriptedSettings(&bound.instance), 0);
  EXPECT_EQ(StoreScriptedSettings(&bound.instance), 0);
  // The host still holds its descriptor, because reading stops before asking for it when there is
  // no block.
  EXPECT_TRUE(host.HoldsDescriptor());
}

TEST(Parameters, EnsureDropsHandlesWithoutABlock) {
  using Fault = FaultyProcedures::Fault;
  struct Case {
    const char* name;
    bool heldBlockless;  // the host hands over a handle whose block is gone
    Fault newFault;
    int16_t result;
  };
  const Case cases[] = {
      {"new answers a handle without a block", false, Fault::kBlockless, kResultNoMemory},
      {"held handle without a block is replaced", true, Fault::kNone, 0},
      {"held handle without a block, new answers null", true, Fault::kNull, kResultNoMemory},
      {"held and new handles without a block", true, Fault::kBlockless, kResultNoMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost host(NoEntry, PatternImage(4, 4, 1, 8));
    FaultyProcedures faulty(host);
    BoundInstance bound(host);
    // The blockless handle goes into the record before EnsureParameters, so the routine finds a
    // held handle that has no block.
    if (c.heldBlockless) host.record().parameters = faulty.MakeBlockless();
    faulty.newFault = c.newFault;
    // A value of 0 applies the fault from the first new-handle call onward.
    faulty.newFaultFrom = 0;
    EnsureParameters(&bound.instance);
    EXPECT_EQ(bound.result, c.result);
    // Every handle without a block went back to the host; none is kept.
    EXPECT_EQ(faulty.blocklessLive(), 0);
    // Only the case whose new-handle works succeeds, and a fresh default block replaces the
    // blockless one.
    if (c.result == 0) {
      ASSERT_NE(ParameterBlock(&host.record()), nullptr);
      ExpectDefaults(*ParameterBlock(&host.record()));
    } else {
      EXPECT_EQ(host.record().parameters, nullptr);
    }
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

// A host with a parameter block and the given descriptor, read once.
struct ReadRun {
  explicit ReadRun(const std::vector<DescriptorEntry>& entries, HostOptions options = {})
      : host(NoEntry, PatternImage(4, 4, 1, 8), options), bound(host) {
    EnsureParameters(&bound.instance);
    block = ParameterBlock(&host.record());
    // Set to 1 before reading, so each test can see whether the read rewrote the flag from the
    // play mode.
    block->dialogFlag = 1;
    host.SetScriptKeys(entries);
    status = LoadScriptedSettings(&bound.instance);
  }
  StandInHost host;
  BoundInstance bound;
  FilterParameters* block = nullptr;
  int16_t status = 0;
};

TEST(Parameters, ReadsKeysIntoTheirFields) {
  ReadRun run({DescriptorEntry::Float(kKeyFeather, 2.5)});
  EXPECT_EQ(run.block->feather, 2.5);
  // Putting feather back to its default lets the rest of the block be compared with the defaults,
  // which shows the feather key changed nothing else.
  run.block->feather = 1.0;
  ExpectDefaults(*run.block);
  EXPECT_EQ(run.bound.result, 0);
  // The whole list of keys was offered, and the descriptor was consumed.
  EXPECT_EQ(run.host.keysAsked(), std::vector<HostKey>(kScriptingKeys, kScriptingKeys + 16));
  EXPECT_FALSE(run.host.HoldsDescriptor());
  EXPECT_EQ(run.host.readCloses(), 1);
  EXPECT_EQ(run.host.badHandleUses(), 0);
}

TEST(Parameters, FloatsAreRoundedToSinglePrecision) {
  std::vector<DescriptorEntry> entries;
  for (int i = 0; i < 11; ++i) entries.push_back(DescriptorEntry::Float(Curve(i), 0.1 * i));
  entries.push_back(DescriptorEntry::Float(kKeyContrast, 0.1));
  entries.push_back(DescriptorEntry::Float(kKeyFeather, 1e-50));
  ReadRun run(entries);
  // Each value passes through float: 0.1 * i arrives as that float widened back to double, and
  // 1e-50 underflows to zero.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(run.block->curve[i], double(float(0.1 * i))) << i;
  EXPECT_EQ(run.block->contrast, double(0.1f));
  EXPECT_NE(run.block->contrast, 0.1);
  EXPECT_EQ(run.block->feather, 0.0);  // below the smallest float
}

TEST(Parameters, IntegersAndBooleanAreTakenAsTheyCome) {
  // The unknown key is ignored. A mask source of 42, a kernel type of -3 and a boolean of 7 are
  // stored just as given.
  ReadRun run({DescriptorEntry::Integer(kKeyMaskSource, 42),
               DescriptorEntry::Integer(MakeHostKey("ABCD"), 5),
               DescriptorEntry::Integer(kKeyKernelType, -3),
               DescriptorEntry::Boolean(kKeyAutoLevels, 7)});
  EXPECT_EQ(run.block->maskSource, 42);
  EXPECT_EQ(run.block->kernelType, -3);
  EXPECT_EQ(run.block->autoLevels, 7);
}

TEST(Parameters, CloseStatusReachesTheResultUnlessMissingParameter) {
  struct Case {
    int16_t close;
    int16_t expected;
  };
  // The routine always returns the close status. Every status except -1715 also reaches the result
  // cell; -1715 leaves the result at 0.
  for (const Case& c : {Case{0, 0}, Case{-1715, 0}, Case{-1, -1}, Case{-25, -25}}) {
    SCOPED_TRACE(c.close);
    HostOptions options;
    options.readCloseStatus = c.close;
    ReadRun run({DescriptorEntry::Float(kKeyFeather, 3.0)}, options);
    EXPECT_EQ(run.bound.result, c.expected);
    EXPECT_EQ(run.status, c.close);
    EXPECT_EQ(run.block->feather, 3.0);
  }
}

TEST(Parameters, DialogFlagFollowsThePlayModeOnlyWithScripting) {
  struct Case {
    const char* name;
    HostOptions options;
    uint8_t expected;
  };
  HostOptions play0, play1, none, readV1, writeV1, readNeg;
  play1.playMode = 1;
  none.scripting = false;
  readV1.readVersion = 1;
  writeV1.writeVersion = 1;
  readNeg.readVersion = -1;
  // Turning scripting off, or giving either table another version, makes scripting unavailable.
  // The flag then keeps the 1 ReadRun set. Only play mode 0 with scripting clears it.
  const Case cases[] = {{"play mode 0", play0, 0},   {"play mode 1", play1, 1},
                        {"no scripting", none, 1},   {"read table v1", readV1, 1},
                        {"write table v1", writeV1, 1}, {"read table v-1", readNeg, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadRun run({DescriptorEntry::Float(kKeyFeather, 4.0)}, c.options);
    EXPECT_EQ(run.block->dialogFlag, c.expected);
    // Scripting works when the flag came out 0, or in play mode 1, the one available case that
    // leaves the flag at 1.
    const bool available = c.expected == 0 || c.options.playMode == 1;
    EXPECT_EQ(run.block->feather, available ? 4.0 : 1.0);
    EXPECT_EQ(run.host.HoldsDescriptor(), !available);
    // Nothing is written back either when scripting is unavailable.
    host_testing::BoundInstance& bound = run.bound;
    EXPECT_EQ(StoreScriptedSettings(&bound.instance), 0);
    // A store writes 16 entries. When scripting is unavailable, the one entry set before reading
    // stays held.
    EXPECT_EQ(run.host.HeldDescriptor().size(), available ? 16u : 1u);
  }
}

TEST(Parameters, MissingReadProcedureDisablesScripting) {
  StandInHost host(NoEntry, PatternImage(4, 4, 1, 8));
  HostDescriptorParameters* parameters = host.record().descriptorParameters;
  EXPECT_TRUE(ScriptingAvailable(parameters));
  parameters->readProcedures->getPinnedUnitFloat = nullptr;
  EXPECT_FALSE(ScriptingAvailable(parameters));
  // Any non-null pointer restores availability. A write table count of 15 is then enough on its
  // own to turn scripting off, and so is a null parameters pointer.
  parameters->readProcedures->getPinnedUnitFloat = parameters->readProcedures->getText;
  parameters->writeProcedures->count = 15;
  EXPECT_FALSE(ScriptingAvailable(parameters));
  EXPECT_FALSE(ScriptingAvailable(nullptr));
}

TEST(Parameters, WritesAllSixteenKeysInOrderWithTheStoredDoubles) {
  ReadRun run({});
  FilterParameters* block = run.block;
  // Writing sends the stored doubles, unlike reading, which rounds through float.
  for (int i = 0; i < 11; ++i) block->curve[i] = 0.1 * i;  // not rounded: written as stored
  block->contrast = -2.25;
  block->feather = 0.3;
  block->maskSource = 42;
  block->kernelType = -3;
  block->autoLevels = 1;
  // Set to 1 to show that storing resets the record mode to 0.
  run.host.record().descriptorParameters->recordMode = 1;
  // The descriptor held before the store is replaced by the written one.
  run.host.SetScriptKeys({DescriptorEntry::Integer(kKeyMaskSource, 1)});  // replaced
  EXPECT_EQ(StoreScriptedSettings(&run.bound.instance), 0);
  EXPECT_EQ(run.host.record().descriptorParameters->recordMode, 0);
  const std::vector<DescriptorEntry> written = run.host.HeldDescriptor();
  ASSERT_EQ(written.size(), 16u);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(written[i].key, Curve(i));
    EXPECT_EQ(written[i].type, kDescriptorTypeFloat);
    EXPECT_EQ(written[i].number, 0.1 * i);
  }
  EXPECT_EQ(written[11].key, kKeyContrast);
  EXPECT_EQ(written[11].number, -2.25);
  EXPECT_EQ(written[12].key, kKeyFeather);
  EXPECT_EQ(written[12].number, 0.3);
  EXPECT_EQ(written[13].key, kKeyMaskSource);
  EXPECT_EQ(written[13].integer, 42);
  EXPECT_EQ(written[14].key, kKeyKernelType);
  EXPECT_EQ(written[14].integer, -3);
  // On writing, auto-levels comes last, after the kernel type, and as a boolean, although the key
  // list puts it before the mask source.
  EXPECT_EQ(written[15].key, kKeyAutoLevels);
  EXPECT_EQ(written[15].type, kDescriptorTypeBoolean);
  EXPECT_EQ(written[15].boolean, 1);
  EXPECT_EQ(run.host.badHandleUses(), 0);
}

TEST(Parameters, HostDescriptorsAreNotFreedAsLocalHandles) {
  // Without handle procedures the module cannot free a host descriptor; it must not try.
  HostOptions options;
  options.handleProcedures = false;
  ReadRun run({DescriptorEntry::Float(kKeyFeather, 2.0)}, options);
  EXPECT_EQ(run.block->feather, 2.0);
  // The descriptor is still consumed. A bad-handle count of zero shows it was never freed as a
  // local handle.
  EXPECT_FALSE(run.host.HoldsDescriptor());
  EXPECT_EQ(StoreScriptedSettings(&run.bound.instance), 0);
  EXPECT_EQ(run.host.HeldDescriptor().size(), 16u);
  EXPECT_EQ(run.host.badHandleUses(), 0);
}

}  // namespace
