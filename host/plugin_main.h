// The module's entry point, its per-plug-in record and the selector handlers.
#pragma once

#include <cstdint>

#include "host/host_api.h"

// The per-plug-in record, kept in a host handle in the host's data slot and locked for the
// length of every call. The first two fields are renewed by every lock.
struct PluginInstance {
  int16_t* resultCell;
  HostFilterRecord* hostRecord;
  void* documentRecord;
  const void* channelPortsSuite;    // required present, never called
  const HostBufferSuite* bufferSuite;  // only releaseBuffer is called
  char* bufferSlots[4];             // host buffers released at every start
};

// The host record of the current call (for selector 0 the about record), set on every call.
HostFilterRecord* CurrentHostRecord();
void SetCurrentHostRecord(void* record);

// Run once, when the instance is created: document pointer, empty buffer slots, the two
// required suites (-30900 when either is refused) and the parameter block.
void SetUpInstance(PluginInstance* instance);

// Continue: both areas empty, so the host hands over no further pixels.
void HandleContinue(PluginInstance* instance);

// Answers one selector of the host; exceptions never leave it. Results: 0, -108 (no memory
// for a handle or during the run), -30900 (a required suite missing), -1 (any other
// failure), or a descriptor close status other than -1715.
TESSARIN_EXPORT void PluginMain(int16_t selector, void* record, intptr_t* data,
                                int16_t* result);
