// Host handles: made, locked, unlocked and disposed through the host's procedures when it
// offers a complete table, otherwise through local handles of our own.
#pragma once

#include <cstdint>

#include "host/host_api.h"

struct HostFilterRecord;

// A local handle's master record: the handle is its address, so *handle is the block.
struct LocalHandleMaster {
  void* data;
  int32_t flag;  // kLocalHandleFlag
};

constexpr int32_t kLocalHandleFlag = 0x464F544F;  // "FOTO"

// True when the host's table can serve every handle operation: non-null, version 1, count
// at least 8, and new, dispose, get-size and set-size present.
bool HandleProceduresComplete(const HostHandleProcedures* procedures);

// A handle of `size` bytes from the host (complete table; its answer as is) or a local one.
HostHandle AllocHostHandle(const HostHandleProcedures* procedures, int32_t size);

// A local handle whose block of `size` zero bytes stays put until freed; null when memory
// is short or size is negative.
HostHandle AllocLocalHandle(int32_t size);

// Frees a local handle and its block; null is ignored.
void FreeLocalHandle(HostHandle handle);

// The block's address: the host's lock (move high) or the local block; null when the host
// refuses.
void* LockHostHandle(const HostHandleProcedures* procedures, HostHandle handle);

// Gives back the lock LockHostHandle took: the host's unlock for a complete table whose lock
// procedure is there (without it no lock was taken); local blocks stay locked for their
// whole life.
void ReleaseHandleLock(const HostHandleProcedures* procedures, HostHandle handle);

// Disposes a handle the module made: the host's dispose or FreeLocalHandle.
void DisposeHostHandle(const HostHandleProcedures* procedures, HostHandle handle);

// Disposes a handle the host made (a descriptor). Without a complete table the module has
// no way to free host memory, so the handle is left to the host.
void DisposeHostOwnedHandle(const HostHandleProcedures* procedures, HostHandle handle);

// Locks the record kept in *dataSlot, creating it (size bytes, then setUp) when the slot is
// empty. Stores resultCell and hostRecord in the record's first two pointer fields and sets
// the result cell to 0 before setUp runs. Null when the handle cannot be made or locked;
// a handle made here and not locked is disposed, and the slot stays empty. When setUp or a
// host procedure throws, the new handle is unlocked and disposed, the slot stays empty and
// the exception passes on.
void* LockInstanceRecord(int16_t* resultCell, HostFilterRecord* hostRecord,
                         const HostHandleProcedures* procedures, int32_t size,
                         intptr_t* dataSlot, void (*setUp)(void* record));
