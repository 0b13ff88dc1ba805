// A host that fails and refuses, as hosts do: a new-handle procedure that answers null,
// hands over a handle without a block, or throws; locks that fail; suites refused or handed
// over empty; buffer requests that fail, or succeed without usable buffers; descriptor
// procedures that fail; null tables and procedures wherever a host may leave them; filter
// rectangles empty, swapped, outside the image or beyond 16 bits; sample depths and plane
// counts of any value; row steps of any byte count; selectors in any order. The images are
// small, so that a minute runs thousands of cases.
//
// Whatever the host does, each call must answer with a result the module documents or a
// status the host itself gave, give back every lock it took before it returns, lose no
// handle it made, and leave the host's input and the output's row padding alone. A start
// that succeeds must have written the mask of the pixels it was handed, and a start handed
// clean pixels of the filter rectangle must report what the processing entry reports for
// them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "fuzz/filter_case.h"
#include "fuzz/fuzz_input.h"
#include "host/handles.h"
#include "host/parameters.h"
#include "host/plugin_main.h"
#include "standin_host/standin_host.h"

namespace {

using fuzzing::Check;
using fuzzing::FuzzInput;

// What a procedure does on one of its calls: serve it, fail in one of its two ways, or
// throw (a C++ host's way of failing).
enum Act : uint8_t { kServe = 0, kFailA = 1, kFailB = 2, kThrow = 3 };

// Which of a procedure's first 16 calls misbehave, and how: two bits per call. Most inputs
// leave a procedure alone, so that the calls after it are reached.
class Schedule {
 public:
  void Read(FuzzInput& in) {
    if (in.Byte() >= 128) codes_ = in.Raw<uint32_t>();
  }
  Act Next() {
    const int i = calls_++;
    return i < 16 ? Act(codes_ >> (2 * i) & 3u) : kServe;
  }

 private:
  uint32_t codes_ = 0;
  int calls_ = 0;
};

// What a throwing procedure throws: the allocation failure of a C++ host, or a type the
// module cannot know.
struct HostProcedureFailure {};

// A handle this host made: the handle is the address of `block`, null for a handle
// without a block.
struct Handle {
  char* block = nullptr;
  std::unique_ptr<char[]> storage;  // what `block` points at
  int32_t size = 0;
  int locks = 0;
  bool module = false;  // made by the new-handle procedure, not by the host for itself
  HostHandle Address() { return &block; }
};

// One pixel request as the host answered it.
struct Delivery {
  bool requested = false;
  bool clean = false;  // the stand-in host served it and nothing was done to it
  bool refused = false;  // the stand-in host itself refused it
  BufferRequest request{};
  const uint8_t* input = nullptr;
  int32_t inputStep = 0;
  const uint8_t* output = nullptr;
  int32_t outputStep = 0;
  std::vector<uint8_t> inputCopy;
  std::vector<uint8_t> outputCopy;
};

// Everything the hostile host decides and records; the procedures find it through gCase.
struct HostCase {
  StandInHost* host = nullptr;
  HostImage image;
  int32_t recordDepth = 8;
  int16_t recordPlanes = 1;
  HostRect32 rect16{};
  HostRect32 rect32{};
  uint8_t bigDocumentShape = 0;
  uint8_t handleShape = 0;
  uint8_t suiteShape = 0;
  uint8_t descriptorShape = 0;
  uint8_t descriptorSlot = 0;
  int16_t playMode = 0;
  bool documentInfo = true;
  bool throwBadAlloc = false;
  uint8_t heldParameters = 0;
  std::vector<std::pair<uint8_t, uint8_t>> parameterBytes;
  uint8_t descriptorKind = 0;
  std::vector<DescriptorEntry> script;
  Schedule newHandle, lock, acquire, request, readOpen, getKey, getValue, readClose, writeOpen,
      put, writeClose;
  int16_t requestFailure = -1;
  bool failureKeepsBuffers = false;
  uint8_t requestDamage = 0;
  int16_t closeFailure = -1;
  int32_t inputStep = 0;  // the row steps of the stand-in host's last answer
  int32_t outputStep = 0;

  // The tables this host hands over.
  HostHandleProcedures handleTable{};
  HostBasicSuite basicSuite{};
  HostBufferSuite emptyBufferSuite{};
  DescriptorReadProcedures read{}, hostRead{};
  DescriptorWriteProcedures write{}, hostWrite{};
  HostDescriptorParameters* descriptorParameters = nullptr;  // the stand-in host's

  // What happened.
  intptr_t slot = 0;
  std::vector<std::unique_ptr<Handle>> handles;
  int faultsFired = 0;
  int badHandleUses = 0;
  std::set<int16_t> hostStatuses;
  Delivery delivery;

  void Fire() { ++faultsFired; }
  [[noreturn]] void Throw() {
    Fire();
    if (throwBadAlloc) throw std::bad_alloc();
    throw HostProcedureFailure{};
  }
  Handle* Find(HostHandle h) {
    for (auto& handle : handles) {
      if (handle->Address() == h) return handle.get();
    }
    return nullptr;
  }
  HostHandle MakeHandle(int32_t size, bool withBlock, bool forModule) {
    auto handle = std::make_unique<Handle>();
    handle->module = forModule;
    if (withBlock) {
      // A host's fresh block holds garbage, not zeros.
      const size_t bytes = size_t(std::max(size, 1));
      handle->storage = std::make_unique<char[]>(bytes);
      std::memset(handle->storage.get(), 0xCB, bytes);
      handle->block = handle->storage.get();
      handle->size = size;
    }
    handles.push_back(std::move(handle));
    return handles.back()->Address();
  }
  void DisposeHandle(HostHandle h) {
    auto it = std::find_if(handles.begin(), handles.end(),
                           [h](const std::unique_ptr<Handle>& p) { return p->Address() == h; });
    if (it != handles.end()) {
      handles.erase(it);
    } else {
      host->DisposeHandle(h);  // a descriptor; the stand-in host counts what it never made
    }
  }
};

HostCase* gCase = nullptr;

// ---- Handle procedures ---------------------------------------------------------------------

HostHandle NewHandleProc(int32_t size) {
  HostCase& c = *gCase;
  switch (c.newHandle.Next()) {
    case kFailA: c.Fire(); return nullptr;
    case kFailB: c.Fire(); return c.MakeHandle(size, false, true);
    case kThrow: c.Throw();
    case kServe: break;
  }
  return size < 0 ? nullptr : c.MakeHandle(size, true, true);
}

void DisposeHandleProc(HostHandle h) {
  if (h != nullptr) gCase->DisposeHandle(h);
}

int32_t GetSizeProc(HostHandle h) {
  Handle* handle = gCase->Find(h);
  return handle != nullptr ? handle->size : 0;
}

int16_t SetSizeProc(HostHandle, int32_t) { return kResultNoMemory; }

void* LockProc(HostHandle h, uint8_t) {
  HostCase& c = *gCase;
  Handle* handle = c.Find(h);
  if (handle == nullptr) {
    ++c.badHandleUses;
    return nullptr;
  }
  switch (c.lock.Next()) {
    case kFailA:
    case kFailB: c.Fire(); return nullptr;
    case kThrow: c.Throw();
    case kServe: break;
  }
  if (handle->block == nullptr) return nullptr;
  ++handle->locks;
  return handle->block;
}

void UnlockProc(HostHandle h) {
  Handle* handle = gCase->Find(h);
  if (handle == nullptr) {
    ++gCase->badHandleUses;
    return;
  }
  --handle->locks;
}

int32_t SpaceProc() { return 1 << 30; }
void RecoverSpaceProc(int32_t) {}

// ---- Suites ----------------------------------------------------------------------------------

int32_t AcquireSuiteProc(const char* name, int32_t version, const void** suite) {
  HostCase& c = *gCase;
  switch (c.acquire.Next()) {
    case kFailA: c.Fire(); *suite = nullptr; return -1;
    case kFailB: c.Fire(); *suite = nullptr; return 0;  // says yes, hands over nothing
    case kThrow: c.Throw();
    case kServe: break;
  }
  const int32_t status = c.host->AcquireSuite(name, version, suite);
  // The module only ever releases buffers it holds, and it holds none: an empty table serves.
  if (status == 0 && c.suiteShape == 2 && std::strcmp(name, kBufferSuiteName) == 0) {
    *suite = &c.emptyBufferSuite;
  }
  return status;
}

int32_t ReleaseSuiteProc(const char*, int32_t) { return 0; }

// ---- Pixels ----------------------------------------------------------------------------------

int16_t RequestBuffersProc() {
  HostCase& c = *gCase;
  const Act act = c.request.Next();
  if (act == kThrow) c.Throw();
  HostFilterRecord& r = c.host->record();
  // A host that hands the same buffers again keeps their steps: the true ones, not the
  // damage done to the last answer.
  r.inRowBytes = c.inputStep;
  r.outRowBytes = c.outputStep;
  int16_t status = c.host->RequestBuffers();
  c.inputStep = r.inRowBytes;
  c.outputStep = r.outRowBytes;
  Delivery& d = c.delivery;
  d = Delivery{};
  d.requested = true;
  d.refused = status != 0;
  d.clean = status == 0 && act == kServe;
  d.request = c.host->requests().back();
  if (act == kFailA) {
    c.Fire();
    status = c.requestFailure;
    if (!c.failureKeepsBuffers) r.inData = r.outData = nullptr;
  } else if (act == kFailB) {
    // Success, with a buffer missing or a row step no buffer can have.
    c.Fire();
    status = 0;
    switch (c.requestDamage % 5) {
      case 0: r.inData = nullptr; break;
      case 1: r.outData = nullptr; break;
      case 2: r.inData = r.outData = nullptr; break;
      case 3: r.inRowBytes = 0; break;
      default: r.outRowBytes = -r.outRowBytes - 1; break;
    }
  }
  c.hostStatuses.insert(status);
  if (d.clean) {
    const HostRect32& in = d.request.inRect;
    const HostRect32& out = d.request.outRect;
    d.input = static_cast<const uint8_t*>(r.inData);
    d.inputStep = r.inRowBytes;
    d.output = static_cast<const uint8_t*>(r.outData);
    d.outputStep = r.outRowBytes;
    if (d.input != nullptr && in.bottom > in.top) {
      d.inputCopy.assign(d.input, d.input + size_t(in.bottom - in.top) * size_t(d.inputStep));
    }
    if (d.output != nullptr && out.bottom > out.top) {
      d.outputCopy.assign(d.output,
                          d.output + size_t(out.bottom - out.top) * size_t(d.outputStep));
    }
  }
  return status;
}

// ---- Descriptors -----------------------------------------------------------------------------

HostDescriptorToken ReadOpenProc(HostHandle descriptor, const HostKey* keys) {
  HostCase& c = *gCase;
  switch (c.readOpen.Next()) {
    case kFailA:
    case kFailB: c.Fire(); return nullptr;
    case kThrow: c.Throw();
    case kServe: break;
  }
  return c.hostRead.open(descriptor, keys);
}

int16_t ReadCloseProc(HostDescriptorToken token) {
  HostCase& c = *gCase;
  int16_t status = c.hostRead.close(token);
  switch (c.readClose.Next()) {
    case kFailA: c.Fire(); status = kResultMissingParameter; break;
    case kFailB: c.Fire(); status = c.closeFailure; break;
    case kThrow: c.Throw();
    case kServe: break;
  }
  // A missing parameter is not the module's to report.
  if (status != kResultMissingParameter) c.hostStatuses.insert(status);
  return status;
}

bool GetKeyProc(HostDescriptorToken token, HostKey* key, uint32_t* type, int32_t* flags) {
  HostCase& c = *gCase;
  switch (c.getKey.Next()) {
    case kFailA:
    case kFailB: c.Fire(); return false;  // the descriptor ends early
    case kThrow: c.Throw();
    case kServe: break;
  }
  return c.hostRead.getKey(token, key, type, flags);
}

// Get integer, float and boolean: missing, failing without a value, or throwing.
template <class T, int16_t (*DescriptorReadProcedures::*get)(HostDescriptorToken, T*)>
int16_t GetValueProc(HostDescriptorToken token, T* value) {
  HostCase& c = *gCase;
  switch (c.getValue.Next()) {
    case kFailA: c.Fire(); return kResultMissingParameter;
    case kFailB: c.Fire(); return kResultAnyError;
    case kThrow: c.Throw();
    case kServe: break;
  }
  return (c.hostRead.*get)(token, value);
}

HostDescriptorToken WriteOpenProc() {
  HostCase& c = *gCase;
  switch (c.writeOpen.Next()) {
    case kFailA:
    case kFailB: c.Fire(); return nullptr;
    case kThrow: c.Throw();
    case kServe: break;
  }
  return c.hostWrite.open();
}

Act PutAct() {
  HostCase& c = *gCase;
  const Act act = c.put.Next();
  if (act == kThrow) c.Throw();
  if (act != kServe) c.Fire();
  return act;
}

int16_t PutIntegerProc(HostDescriptorToken token, HostKey key, int32_t value) {
  return PutAct() == kServe ? gCase->hostWrite.putInteger(token, key, value) : kResultNoMemory;
}
int16_t PutFloatProc(HostDescriptorToken token, HostKey key, const double* value) {
  return PutAct() == kServe ? gCase->hostWrite.putFloat(token, key, value) : kResultNoMemory;
}
int16_t PutBooleanProc(HostDescriptorToken token, HostKey key, uint8_t value) {
  return PutAct() == kServe ? gCase->hostWrite.putBoolean(token, key, value) : kResultNoMemory;
}

int16_t WriteCloseProc(HostDescriptorToken token, HostHandle* descriptor) {
  HostCase& c = *gCase;
  switch (c.writeClose.Next()) {
    // The writer stays open; the stand-in host frees it when it goes.
    case kFailA: c.Fire(); return kResultNoMemory;
    case kFailB: c.Fire(); return 0;  // says yes, hands over no descriptor
    case kThrow: c.Throw();
    case kServe: break;
  }
  return c.hostWrite.close(token, descriptor);
}

// ---- The case --------------------------------------------------------------------------------

// A rectangle of the image's neighbourhood: inside, the whole image, empty, swapped, partly
// or wholly outside, made of extreme values, or of any bits; cut to 16 bits for that form.
HostRect32 PickRect(FuzzInput& in, int32_t width, int32_t height, bool sixteen) {
  HostRect32 r{};
  const uint8_t kind = in.Byte();
  const int32_t lo = sixteen ? INT16_MIN : INT32_MIN;
  const int32_t hi = sixteen ? INT16_MAX : INT32_MAX;
  auto inside = [&] {
    r.top = in.Range(0, height - 1);
    r.left = in.Range(0, width - 1);
    r.bottom = in.Range(r.top + 1, height);
    r.right = in.Range(r.left + 1, width);
  };
  switch (kind % 8) {
    case 0: inside(); break;
    case 1: r = HostRect32{0, 0, height, width}; break;
    case 2:
      inside();
      if ((kind & 8) != 0) r.bottom = r.top; else r.right = r.left;
      break;
    case 3:
      inside();
      if ((kind & 8) != 0) std::swap(r.top, r.bottom);
      if ((kind & 16) != 0 || (kind & 8) == 0) std::swap(r.left, r.right);
      break;
    case 4:
      inside();
      if ((kind & 8) != 0) r.top -= in.Range(1, 4);
      if ((kind & 16) != 0) r.left -= in.Range(1, 4);
      if ((kind & 32) != 0) r.bottom += in.Range(1, 4);
      if ((kind & 64) != 0 || (kind & 120) == 0) r.right += in.Range(1, 4);
      break;
    case 5:
      r.top = (kind & 8) != 0 ? height + in.Range(0, 8) : -in.Range(1, 9);
      r.bottom = r.top + in.Range(1, 8);
      r.left = in.Range(0, width - 1);
      r.right = r.left + in.Range(1, 8);
      break;
    case 6: {
      const int32_t values[5] = {lo, -1, 0, 1, hi};
      r = HostRect32{values[in.Byte() % 5], values[in.Byte() % 5], values[in.Byte() % 5],
                     values[in.Byte() % 5]};
      break;
    }
    default:
      if (sixteen) {
        r = HostRect32{in.Raw<int16_t>(), in.Raw<int16_t>(), in.Raw<int16_t>(), in.Raw<int16_t>()};
      } else {
        r = HostRect32{in.Raw<int32_t>(), in.Raw<int32_t>(), in.Raw<int32_t>(), in.Raw<int32_t>()};
      }
      break;
  }
  if (sixteen) r = HostRect32{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
  return r;
}

void ReadCase(FuzzInput& in, HostCase* c) {
  static const int32_t kDepths[3] = {8, 16, 32};
  const int32_t depth = kDepths[in.Range(0, 2)];
  const int32_t planes = in.Range(1, 5);
  // Mostly a few pixels a side; one in sixteen tall enough for four bands and tiles.
  const bool tall = in.Byte() >= 240;
  const int32_t width = tall ? in.Range(1, 4) : in.Range(1, 16);
  const int32_t height = tall ? in.Range(200, 215) : in.Range(1, 16);
  c->image.Reset(width, height, planes, depth);

  // Depths without a sample type and plane counts of any value; a depth of another sample
  // type than the buffers' would only be the host lying about its pixels.
  static const int32_t kOddDepths[8] = {0, 1, 7, 12, 24, 64, -8, INT32_MIN};
  const uint8_t depthPick = in.Byte();
  c->recordDepth = depthPick >= 224 ? kOddDepths[depthPick % 8] : depth;
  c->recordPlanes = in.Byte() >= 192 ? in.Raw<int16_t>() : int16_t(planes);

  c->rect16 = PickRect(in, width, height, true);
  c->rect32 = PickRect(in, width, height, false);
  c->bigDocumentShape = in.Byte();

  const uint8_t shapes = in.Byte();
  c->documentInfo = (shapes & 1) == 0;
  c->throwBadAlloc = (shapes & 2) != 0;
  c->handleShape = in.Byte();
  c->suiteShape = in.Byte() % 4;
  c->descriptorShape = in.Byte();
  c->descriptorSlot = in.Byte();
  c->playMode = int16_t(in.Byte() % 4);

  // What the host holds before the first call: no parameters, a block left by an earlier
  // run with some of its bytes changed, or a handle without a block.
  c->heldParameters = in.Byte() % 3;
  if (c->heldParameters == 1) {
    for (int n = in.Byte() % 8; n > 0; --n) c->parameterBytes.emplace_back(in.Byte(), in.Byte());
  }
  // The descriptor: the script's keys, none, or a handle without a block.
  c->descriptorKind = in.Byte() % 3;
  FilterSettings unused{};
  if (c->descriptorKind == 0) c->script = fuzzing::ScriptSettings(in, &unused);

  for (Schedule* s : {&c->newHandle, &c->lock, &c->acquire, &c->request, &c->readOpen,
                      &c->getKey, &c->getValue, &c->readClose, &c->writeOpen, &c->put,
                      &c->writeClose}) {
    s->Read(in);
  }
  static const int16_t kFailures[7] = {-30, -108, -128, -1, 1, INT16_MAX, INT16_MIN};
  const uint8_t failure = in.Byte();
  c->requestFailure = kFailures[failure % 7];
  c->failureKeepsBuffers = (failure & 128) != 0;
  c->requestDamage = in.Byte();
  c->closeFailure = kFailures[in.Byte() % 7];
}

// The filter rectangle in the form the host uses.
HostRect32 FilterRect(const HostCase& c) {
  const HostFilterRecord& r = c.host->record();
  if (r.bigDocument != nullptr && r.bigDocument->useBig != 0) return r.bigDocument->filterRect;
  return c.rect16;
}

bool HasPixels(const HostRect32& r) {
  return int64_t(r.bottom) - r.top > 0 && int64_t(r.right) - r.left > 0;
}

void SetUpHost(HostCase* c) {
  HostFilterRecord& r = c->host->record();
  r.depth = c->recordDepth;
  r.planes = c->recordPlanes;
  r.filterRect = HostRect16{int16_t(c->rect16.top), int16_t(c->rect16.left),
                            int16_t(c->rect16.bottom), int16_t(c->rect16.right)};
  r.bigDocument->filterRect = c->rect32;
  r.bigDocument->useBig = c->bigDocumentShape % 3 == 1 ? int32_t(c->bigDocumentShape) : 0;
  if (c->bigDocumentShape % 3 == 2) r.bigDocument = nullptr;
  if (!c->documentInfo) r.documentInfo = nullptr;
  r.requestHostBuffers = RequestBuffersProc;

  HostHandleProcedures& t = c->handleTable;
  t = HostHandleProcedures{1, 8, NewHandleProc, DisposeHandleProc, GetSizeProc, SetSizeProc,
                           LockProc, UnlockProc, SpaceProc, RecoverSpaceProc};
  r.handleProcedures = &t;
  switch (c->handleShape % 12) {
    case 1: r.handleProcedures = nullptr; break;
    case 2: t.version = 2; break;
    case 3: t.version = 0; break;
    case 4: t.count = 7; break;
    case 5: t.newHandle = nullptr; break;
    case 6: t.disposeHandle = nullptr; break;
    case 7: t.getSize = nullptr; break;
    case 8: t.setSize = nullptr; break;
    case 9: t.lock = nullptr; break;
    case 10: t.unlock = nullptr; break;
    case 11: t.lock = nullptr; t.unlock = nullptr; break;
    default: break;
  }

  c->basicSuite = HostBasicSuite{AcquireSuiteProc, ReleaseSuiteProc};
  r.basicSuite = c->suiteShape == 1 ? nullptr : &c->basicSuite;

  // The descriptor tables: the stand-in host's, reached through this host's procedures.
  HostDescriptorParameters* p = r.descriptorParameters;
  c->descriptorParameters = p;
  c->hostRead = *p->readProcedures;
  c->hostWrite = *p->writeProcedures;
  c->read = c->hostRead;
  c->read.open = ReadOpenProc;
  c->read.close = ReadCloseProc;
  c->read.getKey = GetKeyProc;
  c->read.getInteger = GetValueProc<int32_t, &DescriptorReadProcedures::getInteger>;
  c->read.getFloat = GetValueProc<double, &DescriptorReadProcedures::getFloat>;
  c->read.getBoolean = GetValueProc<uint8_t, &DescriptorReadProcedures::getBoolean>;
  c->write = c->hostWrite;
  c->write.open = WriteOpenProc;
  c->write.close = WriteCloseProc;
  c->write.putInteger = PutIntegerProc;
  c->write.putFloat = PutFloatProc;
  c->write.putBoolean = PutBooleanProc;
  p->readProcedures = &c->read;
  p->writeProcedures = &c->write;
  p->playMode = c->playMode;
  // The procedures of a table lie side by side, all of one size.
  static_assert(sizeof(DescriptorReadProcedures) ==
                    offsetof(DescriptorReadProcedures, open) + 18 * sizeof(void (*)()),
                "read table layout");
  static_assert(sizeof(DescriptorWriteProcedures) ==
                    offsetof(DescriptorWriteProcedures, open) + 16 * sizeof(void (*)()),
                "write table layout");
  switch (c->descriptorShape % 11) {
    case 1: r.descriptorParameters = nullptr; break;
    case 2: p->version = 1; break;
    case 3: p->readProcedures = nullptr; break;
    case 4: p->writeProcedures = nullptr; break;
    case 5: c->read.version = 1; break;
    case 6: c->write.version = -1; break;
    case 7: c->read.count = 17; break;
    case 8: c->write.count = 15; break;
    case 9:
      std::memset(reinterpret_cast<char*>(&c->read) + offsetof(DescriptorReadProcedures, open) +
                      (c->descriptorSlot % 18) * sizeof(void (*)()),
                  0, sizeof(void (*)()));
      break;
    case 10:
      std::memset(reinterpret_cast<char*>(&c->write) + offsetof(DescriptorWriteProcedures, open) +
                      (c->descriptorSlot % 16) * sizeof(void (*)()),
                  0, sizeof(void (*)()));
      break;
    default: break;
  }
  // Handles without a block are faults of the host's, whoever holds them now.
  if (c->descriptorKind == 0) c->host->SetScriptKeys(c->script);
  if (c->descriptorKind == 2) {
    c->Fire();
    p->descriptor = c->MakeHandle(0, false, false);
  }

  if (c->heldParameters == 1) {
    r.parameters = c->MakeHandle(sizeof(FilterParameters), true, false);
    FilterParameters defaults{};
    defaults.feather = 1.0;
    defaults.maskSource = 1;
    defaults.kernelType = 1;
    std::memcpy(*r.parameters, &defaults, sizeof(defaults));
    for (const auto& [offset, value] : c->parameterBytes) {
      (*r.parameters)[offset % sizeof(FilterParameters)] = char(value);
    }
  }
  if (c->heldParameters == 2) {
    c->Fire();
    r.parameters = c->MakeHandle(0, false, false);
  }
}

// A start succeeds only with the filter rectangle's pixels, at a depth with a sample type;
// handed them clean, it reports what the processing entry reports for them and writes its
// mask into the output's rows, nothing past their width and nothing into the input.
void CheckStart(HostCase& c, int16_t result) {
  const HostFilterRecord& r = c.host->record();
  const HostRect32 rect = FilterRect(c);
  const Delivery& d = c.delivery;
  const bool depthKnown = c.recordDepth == c.image.depth;
  Check(result != 0 || depthKnown, "a start succeeded at a sample depth without a type");
  Check(result != 0 || c.recordPlanes >= 1, "a start succeeded on an image without planes");
  if (result == 0 && HasPixels(rect)) {
    Check(d.requested && d.clean, "a start succeeded without the filter rectangle's pixels");
  }
  const bool inside = rect.top >= 0 && rect.left >= 0 && rect.bottom <= c.image.height &&
                      rect.right <= c.image.width && HasPixels(rect);
  if (!inside || !depthKnown || !d.requested) return;
  const BufferRequest& q = d.request;
  Check(std::memcmp(&q.inRect, &rect, sizeof(rect)) == 0 &&
            std::memcmp(&q.outRect, &rect, sizeof(rect)) == 0,
        "the filter rectangle was not requested as both areas");
  Check(!d.refused || c.recordPlanes != c.image.planes,
        "the module asked for planes the host does not have");
  if (!d.clean) return;

  const FilterParameters* block = ParameterBlock(&r);
  if (block == nullptr) {
    Check(result != 0, "a start succeeded without a parameter block");
    return;
  }
  FilterSettings settings{};
  for (int i = 0; i < 11; ++i) settings.curve[i] = float(block->curve[i]);
  settings.contrast = float(block->contrast);
  settings.feather = float(block->feather);
  settings.autoLevels = block->autoLevels != 0;
  settings.maskSource = block->maskSource;
  settings.kernelType = block->kernelType;
  const fuzzing::PackedRun expected =
      fuzzing::PackedMask(c.image, rect, q.inLoPlane, q.inHiPlane - q.inLoPlane + 1, settings);
  Check(result == expected.result, "a start on clean pixels did not report the packed result");
  if (result != 0) return;

  const int32_t height = rect.bottom - rect.top;
  const size_t rowBytes = size_t(rect.right - rect.left) * size_t(c.image.SampleBytes());
  Check(std::memcmp(d.inputCopy.data(), d.input, d.inputCopy.size()) == 0,
        "the module wrote into the host's input");
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = d.output + size_t(y) * size_t(d.outputStep);
    Check(std::memcmp(row, expected.mask.data() + size_t(y) * rowBytes, rowBytes) == 0,
          "the filter rectangle does not hold the packed run's mask");
    const uint8_t* before = d.outputCopy.data() + size_t(y) * size_t(d.outputStep);
    Check(std::memcmp(row + rowBytes, before + rowBytes, size_t(d.outputStep) - rowBytes) == 0,
          "a write past the width of an output row");
  }
}

// One selector, as the host calls it, and what must hold when it returns.
int16_t Call(HostCase& c, int16_t selector) {
  c.delivery = Delivery{};
  int16_t result = kResultUnwritten;
  const intptr_t slotBefore = c.slot;
  HostAboutRecord about{nullptr, c.host->record().basicSuite};
  try {
    PluginMain(selector, selector == kSelectorAbout ? static_cast<void*>(&about)
                                                    : static_cast<void*>(&c.host->record()),
               &c.slot, &result);
  } catch (...) {
    Check(false, "an exception left PluginMain");
  }
  if (selector == kSelectorAbout) {
    Check(result == kResultUnwritten && c.slot == slotBefore, "the about call did something");
    return 0;
  }
  const bool documented = result == 0 || result == kResultAnyError ||
                          result == kResultNoMemory || result == kResultSuiteMissing;
  Check(documented || c.hostStatuses.count(result) != 0,
        "a result neither documented nor the host's");
  Check(c.badHandleUses == 0 && c.host->badHandleUses() == 0,
        "a handle the host never made was used");
  // Without an unlock procedure a lock cannot be given back; without a lock procedure none
  // is taken, so there is none to give back either.
  if (c.host->record().handleProcedures != nullptr && c.handleTable.unlock != nullptr) {
    for (const auto& handle : c.handles) {
      Check(handle->locks >= 0, "a lock was given back that was never taken");
      Check(handle->locks == 0, "a lock was not given back");
    }
  }
  if (selector == kSelectorStart) {
    CheckStart(c, result);
  } else if (c.faultsFired == 0 && c.host->record().basicSuite != nullptr) {
    // Nothing failed: only a start has reasons of its own to fail.
    Check(result == 0, "a call failed though the host did not");
  }
  return result;
}

// The selectors the host calls: runs in its usual order, or any selectors in any order.
struct Plan {
  int runs = 0;  // runs in the host's order; none when `selectors` says what to call
  std::vector<int16_t> selectors;
};

Plan ReadPlan(FuzzInput& in) {
  Plan plan;
  const uint8_t pick = in.Byte();
  if (pick < 192) {
    plan.runs = 1 + pick % 3;
    return plan;
  }
  // About and unknown selectors included.
  static const int16_t kSelectors[8] = {1, 2, 3, 4, 5, 0, 6, -1};
  for (int n = 1 + pick % 12; n > 0; --n) plan.selectors.push_back(kSelectors[in.Byte() % 8]);
  return plan;
}

void RunPlan(const Plan& plan, HostCase& c) {
  // Each run ends at its first failure; the parameters selector comes first while the host
  // holds no parameters.
  for (int run = 0; run < plan.runs; ++run) {
    if (c.host->record().parameters == nullptr && Call(c, kSelectorParameters) != 0) continue;
    for (int16_t selector : {kSelectorPrepare, kSelectorStart, kSelectorContinue,
                             kSelectorFinish}) {
      if (Call(c, selector) != 0) break;
    }
  }
  // A host that goes on calling whatever the answers.
  for (int16_t selector : plan.selectors) Call(c, selector);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  HostCase c;
  ReadCase(in, &c);
  HostOptions options;
  options.inputRowPadding = in.Range(0, 19);  // any byte count, aligned or not
  options.outputRowPadding = in.Range(0, 19);
  options.keepBuffers = in.Bit();
  const Plan plan = ReadPlan(in);
  fuzzing::FillSamples(in, &c.image);

  StandInHost host(PluginMain, c.image, options);
  c.host = &host;
  gCase = &c;
  SetUpHost(&c);
  RunPlan(plan, c);

  // Every handle the module had made and not disposed is one the host holds.
  HostFilterRecord& r = host.record();
  for (const auto& handle : c.handles) {
    const HostHandle h = handle->Address();
    Check(!handle->module || h == reinterpret_cast<HostHandle>(c.slot) || h == r.parameters,
          "a handle the module made was lost");
  }
  // The host discards what it holds: the instance and the parameters, whichever kind.
  if (c.slot != 0 && c.Find(reinterpret_cast<HostHandle>(c.slot)) == nullptr) {
    FreeLocalHandle(reinterpret_cast<HostHandle>(c.slot));
  }
  if (r.parameters != nullptr && c.Find(r.parameters) == nullptr) FreeLocalHandle(r.parameters);
  r.parameters = nullptr;
  gCase = nullptr;
  return 0;
}
