/*
 * Dispatches each host call: PluginMain stores the record, locks the instance block held through
 * the data slot (SetUpInstanceRecord as setup callback), runs the selector's handler only when
 * both suites are present, then unlocks. Every exception becomes kResultAnyError, so none reaches
 * the host.
 */
#include "host/plugin_main.h"

#include "host/handles.h"
#include "host/parameters.h"
#include "host/start.h"

namespace {

// The record of the current call; the only module-level state.
void* gHostRecord = nullptr;

// Adapter giving SetUpInstance the untyped callback shape LockInstanceRecord takes.
void SetUpInstanceRecord(void* record) { SetUpInstance(static_cast<PluginInstance*>(record)); }

void HandleParameters(PluginInstance* instance) {
  EnsureParameters(instance);
  // The block is null when EnsureParameters could not create it; the flag is then left unset.
  if (FilterParameters* block = ParameterBlock(instance->hostRecord)) block->dialogFlag = 1;
}

void RunSelector(int16_t selector, PluginInstance* instance) {
  switch (selector) {
    case kSelectorParameters: HandleParameters(instance); break;
    case kSelectorPrepare: EnsureParameters(instance); break;
    case kSelectorStart: HandleStart(instance); break;
    case kSelectorContinue: HandleContinue(instance); break;
    // The status it returns is dropped.
    case kSelectorFinish: StoreScriptedSettings(instance); break;
    default: break;
  }
}

}  // namespace

HostFilterRecord* CurrentHostRecord() { return static_cast<HostFilterRecord*>(gHostRecord); }

void SetCurrentHostRecord(void* record) { gHostRecord = record; }

void SetUpInstance(PluginInstance* instance) {
  HostFilterRecord* record = instance->hostRecord;
  instance->documentRecord = record->documentInfo;
  for (char*& slot : instance->bufferSlots) slot = nullptr;
  const HostBasicSuite* basic = record->basicSuite;
  const void* suite = nullptr;
  if (basic == nullptr ||
      basic->acquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion, &suite) != 0) {
    *instance->resultCell = kResultSuiteMissing;
  }
  // Setup goes on after a failed acquire; PluginMain runs no selector while either suite pointer
  // is null.
  instance->channelPortsSuite = suite;
  // Reset so the buffer suite starts null instead of reusing the channel-ports pointer.
  suite = nullptr;
  if (basic == nullptr ||
      basic->acquireSuite(kBufferSuiteName, kBufferSuiteVersion, &suite) != 0) {
    *instance->resultCell = kResultSuiteMissing;
  }
  instance->bufferSuite = static_cast<const HostBufferSuite*>(suite);
  EnsureParameters(instance);
}

void HandleContinue(PluginInstance*) {
  const HostRect empty{0, 0, 0, 0};
  SetHostInRect(&empty);
  SetHostOutRect(&empty);
}

void PluginMain(int16_t selector, void* record, intptr_t* data, int16_t* result) {
  SetCurrentHostRecord(record);
  // Returns before the null checks, so the result cell is left untouched.
  if (selector == kSelectorAbout) return;
  // Without a record, a data slot and a result cell there is nothing to work on.
  if (record == nullptr || data == nullptr || result == nullptr) {
    if (result != nullptr) *result = kResultAnyError;
    return;
  }
  auto* filterRecord = static_cast<HostFilterRecord*>(record);
  PluginInstance* instance = nullptr;
  try {
    instance = static_cast<PluginInstance*>(
        LockInstanceRecord(result, filterRecord, filterRecord->handleProcedures,
                           sizeof(PluginInstance), data, SetUpInstanceRecord));
    // A null instance means nothing was locked, so no unlock follows.
    if (instance == nullptr) {
      *result = kResultNoMemory;
      return;
    }
    if (instance->channelPortsSuite == nullptr || instance->bufferSuite == nullptr) {
      *result = kResultSuiteMissing;
    } else {
      RunSelector(selector, instance);
    }
  } catch (...) {
    *result = kResultAnyError;
  }
  if (instance != nullptr) {
    // The host's unlock may throw as well; nothing leaves for the host.
    try {
      // The data slot holds the instance's handle; it is unlocked whenever locking succeeded, even
      // after an exception.
      ReleaseHandleLock(filterRecord->handleProcedures, reinterpret_cast<HostHandle>(*data));
    } catch (...) {
      *result = kResultAnyError;
    }
  }
}
