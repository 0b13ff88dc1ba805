#include "host/handles.h"

#include <cstdlib>

namespace {

// calloc stands in for movable, zero-filled global memory: its blocks never move.
void* AllocZeroedBlock(int32_t size) {
  if (size < 0) return nullptr;
  return std::calloc(size > 0 ? size_t(size) : 1, 1);
}

// The record's leading fields, as every record handed to LockInstanceRecord begins.
struct RecordHead {
  int16_t* resultCell;
  HostFilterRecord* hostRecord;
};

// Renews the record's two call pointers; the call then starts with a clean result.
void* RenewRecordHead(void* record, int16_t* resultCell, HostFilterRecord* hostRecord) {
  auto* head = static_cast<RecordHead*>(record);
  head->resultCell = resultCell;
  head->hostRecord = hostRecord;
  *resultCell = kResultNoError;
  return record;
}

// Unlocks (when locked) and disposes a handle that will not be kept. Runs while another
// exception is on its way, so a host procedure that throws here is not let through.
void ReleaseUnkeptHandle(const HostHandleProcedures* procedures, HostHandle handle,
                         bool locked) noexcept {
  try {
    if (locked) ReleaseHandleLock(procedures, handle);
  } catch (...) {
  }
  try {
    DisposeHostHandle(procedures, handle);
  } catch (...) {
  }
}

}  // namespace

bool HandleProceduresComplete(const HostHandleProcedures* procedures) {
  return procedures != nullptr && procedures->version == 1 && procedures->count >= 8 &&
         procedures->newHandle != nullptr && procedures->disposeHandle != nullptr &&
         procedures->getSize != nullptr && procedures->setSize != nullptr;
}

HostHandle AllocHostHandle(const HostHandleProcedures* procedures, int32_t size) {
  if (HandleProceduresComplete(procedures)) return procedures->newHandle(size);
  return AllocLocalHandle(size);
}

HostHandle AllocLocalHandle(int32_t size) {
  auto* master = static_cast<LocalHandleMaster*>(AllocZeroedBlock(sizeof(LocalHandleMaster)));
  if (master == nullptr) return nullptr;
  master->data = AllocZeroedBlock(size);
  if (master->data == nullptr) {
    std::free(master);
    return nullptr;
  }
  master->flag = kLocalHandleFlag;
  return reinterpret_cast<HostHandle>(master);
}

void FreeLocalHandle(HostHandle handle) {
  if (handle == nullptr) return;
  auto* master = reinterpret_cast<LocalHandleMaster*>(handle);
  std::free(master->data);
  std::free(master);
}

void* LockHostHandle(const HostHandleProcedures* procedures, HostHandle handle) {
  if (HandleProceduresComplete(procedures)) {
    return procedures->lock != nullptr ? procedures->lock(handle, 1) : *handle;
  }
  return reinterpret_cast<LocalHandleMaster*>(handle)->data;
}

void ReleaseHandleLock(const HostHandleProcedures* procedures, HostHandle handle) {
  // Without a lock procedure the block was read through the handle, and no lock was taken.
  if (HandleProceduresComplete(procedures) && procedures->lock != nullptr &&
      procedures->unlock != nullptr) {
    procedures->unlock(handle);
  }
}

void DisposeHostHandle(const HostHandleProcedures* procedures, HostHandle handle) {
  if (HandleProceduresComplete(procedures)) {
    procedures->disposeHandle(handle);
  } else {
    FreeLocalHandle(handle);
  }
}

void DisposeHostOwnedHandle(const HostHandleProcedures* procedures, HostHandle handle) {
  if (handle != nullptr && HandleProceduresComplete(procedures)) {
    procedures->disposeHandle(handle);
  }
}

void* LockInstanceRecord(int16_t* resultCell, HostFilterRecord* hostRecord,
                         const HostHandleProcedures* procedures, int32_t size,
                         intptr_t* dataSlot, void (*setUp)(void* record)) {
  if (*dataSlot != 0) {
    void* record = LockHostHandle(procedures, reinterpret_cast<HostHandle>(*dataSlot));
    if (record == nullptr) return nullptr;
    return RenewRecordHead(record, resultCell, hostRecord);
  }
  HostHandle handle = AllocHostHandle(procedures, size);
  if (handle == nullptr) return nullptr;
  void* record = nullptr;
  try {
    record = LockHostHandle(procedures, handle);
    if (record == nullptr) {
      DisposeHostHandle(procedures, handle);
      return nullptr;
    }
    RenewRecordHead(record, resultCell, hostRecord);
    setUp(record);
  } catch (...) {
    // A host written in C++ may throw from its procedures; the new handle is in no slot
    // yet, so nobody else could ever unlock or dispose it.
    ReleaseUnkeptHandle(procedures, handle, record != nullptr);
    throw;
  }
  *dataSlot = reinterpret_cast<intptr_t>(handle);
  return record;
}
