/*
 * Tests the handle layer, which gets memory blocks either through a host's handle-procedure table
 * or, when that table is incomplete, through local handles the module makes itself. Each test
 * builds a StandInHost, changes its table or options, calls the layer's routines directly and then
 * reads the host's lock, unlock and bad-handle counters. LockInstanceRecord keeps one record per
 * instance in a caller's slot. The first call makes and sets up the record, and later calls reuse
 * it. A failed lock, a failed allocation or a throwing set-up leaves the slot at zero with no
 * handle left behind.
 */
#include "host/handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "tests/host/host_fixture.h"

using host_testing::FaultyProcedures;
using host_testing::NoEntry;
using host_testing::PatternImage;

namespace {

// The record the instance-record tests lock. Set-up writes payload, and each LockInstanceRecord
// call is expected to point the first two fields at that call's result cell and host record.
struct FakeRecord {
  int16_t* resultCell;
  HostFilterRecord* hostRecord;
  int32_t payload;
};

// Global count of set-up calls, reset before each case, so a test can tell whether a record was
// freshly made or reused.
int gSetUpCalls = 0;
void CountingSetUp(void* record) {
  ++gSetUpCalls;
  static_cast<FakeRecord*>(record)->payload = 77;
}

// Each case breaks one part of an otherwise complete table. A wrong version, a wrong count, or any
// missing new, dispose, get-size or set-size procedure makes the table incomplete, so allocation
// falls back to a local handle.
TEST(HostHandles, IncompleteTablesFallBackToLocalHandles) {
  struct Case {
    const char* name;
    void (*spoil)(HostHandleProcedures*);
  };
  const Case cases[] = {
      {"version 0", [](HostHandleProcedures* p) { p->version = 0; }},
      {"version 2", [](HostHandleProcedures* p) { p->version = 2; }},
      {"count 7", [](HostHandleProcedures* p) { p->count = 7; }},
      {"no new", [](HostHandleProcedures* p) { p->newHandle = nullptr; }},
      {"no dispose", [](HostHandleProcedures* p) { p->disposeHandle = nullptr; }},
      {"no get size", [](HostHandleProcedures* p) { p->getSize = nullptr; }},
      {"no set size", [](HostHandleProcedures* p) { p->setSize = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost host(NoEntry, PatternImage(4, 4, 1, 8));
    HostHandleProcedures* procedures = host.record().handleProcedures;
    c.spoil(procedures);
    EXPECT_FALSE(HandleProceduresComplete(procedures));

    // Allocation still succeeds, but the handle is local: its master record carries the local flag
    // rather than coming from the host.
    HostHandle handle = AllocHostHandle(procedures, 40);
    ASSERT_NE(handle, nullptr);
    const auto* master = reinterpret_cast<const LocalHandleMaster*>(handle);
    EXPECT_EQ(master->flag, kLocalHandleFlag);
    // The flag's bytes in memory read O, T, O, F on a little-endian machine.
    EXPECT_EQ(std::memcmp(&master->flag, "OTOF", 4), 0);
    // Locking a local handle gives its own data block, which starts zero-filled across all 40
    // bytes.
    const auto* block = static_cast<const uint8_t*>(LockHostHandle(procedures, handle));
    EXPECT_EQ(block, master->data);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(block[i], 0) << i;
    ReleaseHandleLock(procedures, handle);
    DisposeHostHandle(procedures, handle);
    // All three host counters stay at zero, so a local handle's life never reaches the host's
    // lock, unlock or handle checks.
    EXPECT_EQ(host.lockCalls(), 0);
    EXPECT_EQ(host.unlockCalls(), 0);
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

// A handle's whole life: made, locked (its block is what the handle points at), given back
// and disposed.
void LockAndGiveBack(const HostHandleProcedures* procedures) {
  HostHandle handle = AllocHostHandle(procedures, 16);
  ASSERT_NE(handle, nullptr);
  // With the host's table, the locked address equals the pointer the handle refers to.
  EXPECT_EQ(LockHostHandle(procedures, handle), *handle);
  ReleaseHandleLock(procedures, handle);
  DisposeHostHandle(procedures, handle);
}

// An untouched table is complete, so one handle life costs exactly one host lock and one host
// unlock.
TEST(HostHandles, CompleteTableGoesToTheHost) {
  StandInHost host(NoEntry, PatternImage(4, 4, 1, 8));
  const HostHandleProcedures* procedures = host.record().handleProcedures;
  ASSERT_TRUE(HandleProceduresComplete(procedures));
  LockAndGiveBack(procedures);
  EXPECT_EQ(host.lockCalls(), 1);
  EXPECT_EQ(host.unlockCalls(), 1);
  EXPECT_EQ(host.badHandleUses(), 0);
}

// Lock and unlock are not part of what makes a table complete. Without a lock procedure the
// block is reached through the handle and there is no lock to give back.
TEST(HostHandles, LockIsGivenBackOnlyWhenTheHostTookIt) {
  struct Case {
    const char* name;
    bool lock, unlock;
    int lockCalls, unlockCalls;
  };
  // A host unlock happens only after a host lock. With the lock procedure missing, the counts are
  // 0 and 0 even though unlock exists; with only unlock missing, they are 1 and 0.
  const Case cases[] = {{"lock missing", false, true, 0, 0},
                        {"unlock missing", true, false, 1, 0},
                        {"both missing", false, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost host(NoEntry, PatternImage(4, 4, 1, 8));
    HostHandleProcedures* procedures = host.record().handleProcedures;
    if (!c.lock) procedures->lock = nullptr;
    if (!c.unlock) procedures->unlock = nullptr;
    ASSERT_TRUE(HandleProceduresComplete(procedures));
    LockAndGiveBack(procedures);
    EXPECT_EQ(host.lockCalls(), c.lockCalls);
    EXPECT_EQ(host.unlockCalls(), c.unlockCalls);
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

// Passes as long as freeing null returns without touching memory.
TEST(HostHandles, FreeLocalHandleIgnoresNull) { FreeLocalHandle(nullptr); }

TEST(HostHandles, LocalHandleOfNegativeSizeIsRefused) {
  // A negative size gives null instead of a block.
  EXPECT_EQ(AllocLocalHandle(-1), nullptr);
}

TEST(HostHandles, InstanceRecordIsMadeOnceAndKeptInTheSlot) {
  for (bool hostHandles : {true, false}) {
    SCOPED_TRACE(hostHandles ? "host handles" : "local handles");
    HostOptions options;
    options.handleProcedures = hostHandles;
    StandInHost host(NoEntry, PatternImage(4, 4, 1, 8), options);
    HostFilterRecord& record = host.record();
    intptr_t slot = 0;
    int16_t firstResult = 5;
    gSetUpCalls = 0;
    // The slot starts empty, so this call makes a FakeRecord-sized handle, runs set-up once, locks
    // it, stores it in the slot as an integer and clears the result cell from 5 to 0.
    auto* first = static_cast<FakeRecord*>(LockInstanceRecord(
        &firstResult, &record, record.handleProcedures, sizeof(FakeRecord), &slot,
        CountingSetUp));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(slot, 0);
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(gSetUpCalls, 1);
    // The lock is released between the two calls, so the second call has to lock the stored handle
    // again.
    ReleaseHandleLock(record.handleProcedures, reinterpret_cast<HostHandle>(slot));

    int16_t secondResult = 9;
    // A copy at a new address shows that the second call rebinds the host-record pointer instead
    // of keeping the first one.
    HostFilterRecord otherRecord = record;
    // Because the slot is nonzero, the same block comes back without set-up: payload stays 77,
    // while the cell and record pointers are rewritten.
    auto* second = static_cast<FakeRecord*>(LockInstanceRecord(
        &secondResult, &otherRecord, record.handleProcedures, sizeof(FakeRecord), &slot,
        CountingSetUp));
    ASSERT_EQ(second, first);
    EXPECT_EQ(gSetUpCalls, 1);
    EXPECT_EQ(second->payload, 77);
    EXPECT_EQ(second->resultCell, &secondResult);
    EXPECT_EQ(second->hostRecord, &otherRecord);
    EXPECT_EQ(secondResult, 0);
    ReleaseHandleLock(record.handleProcedures, reinterpret_cast<HostHandle>(slot));
    // A local handle is freed directly; a host handle goes back through the host's dispose
    // procedure.
    if (!hostHandles) FreeLocalHandle(reinterpret_cast<HostHandle>(slot));
    if (hostHandles) DisposeHostHandle(record.handleProcedures, reinterpret_cast<HostHandle>(slot));
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

TEST(HostHandles, FailedLockOrAllocationLeavesTheSlotEmpty) {
  struct Case {
    const char* name;
    HostOptions options;
  };
  HostOptions lockFails;
  lockFails.lockFails = true;
  HostOptions newFails;
  newFails.newHandleFailAfter = 0;
  // Two failure routes: the host's lock answers failure, or new-handle fails from its very first
  // call.
  for (const Case& c : {Case{"lock fails", lockFails}, Case{"new fails", newFails}}) {
    SCOPED_TRACE(c.name);
    StandInHost host(NoEntry, PatternImage(4, 4, 1, 8), c.options);
    HostFilterRecord& record = host.record();
    intptr_t slot = 0;
    int16_t result = 3;
    gSetUpCalls = 0;
    // The second attempt shows that a failure caches nothing: the slot stays 0, and the next call
    // tries again from scratch.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(LockInstanceRecord(&result, &record, record.handleProcedures,
                                   sizeof(FakeRecord), &slot, CountingSetUp),
                nullptr);
      EXPECT_EQ(slot, 0);
    }
    // On failure the result cell keeps its 3 and set-up never runs.
    EXPECT_EQ(result, 3);
    EXPECT_EQ(gSetUpCalls, 0);
    // A handle that was made and then not locked is disposed each time (no leak), and
    // the next call tries afresh.
    EXPECT_EQ(host.lockCalls(), c.options.lockFails ? 2 : 0);
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

TEST(HostHandles, SetUpThatThrowsLeavesNoHandleBehind) {
  for (bool hostHandles : {true, false}) {
    SCOPED_TRACE(hostHandles ? "host handles" : "local handles");
    HostOptions options;
    options.handleProcedures = hostHandles;
    StandInHost host(NoEntry, PatternImage(4, 4, 1, 8), options);
    // Counts the handles made and disposed through the host's table. It is declared after the host
    // so that its destructor puts the host's tables back first.
    FaultyProcedures counted(host);
    HostFilterRecord& record = host.record();
    intptr_t slot = 0;
    int16_t result = 3;
    EXPECT_THROW(LockInstanceRecord(&result, &record, record.handleProcedures,
                                    sizeof(FakeRecord), &slot,
                                    [](void*) { throw std::runtime_error("set-up"); }),
                 std::runtime_error);
    EXPECT_EQ(slot, 0);
    // Unlocked and disposed (a local handle is freed, which the leak checker sees).
    EXPECT_EQ(counted.made, counted.disposed);
    // Equal counts show that a lock taken before the throwing set-up was given back while
    // unwinding.
    EXPECT_EQ(host.lockCalls(), host.unlockCalls());
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

}  // namespace
