/*
 * Plays the host's side of the plug-in interface for one module at a time. The constructor puts
 * context-free procedures into the filter record's tables, and they reach the single active
 * StandInHost through gActive and forward to its members. Handles are Blocks tracked in a set.
 * Descriptors are DescriptorEntry arrays copied raw into such blocks and read or written through
 * heap tokens. Buffer requests copy the requested planes into inBuffer_ and hand out an outBuffer_
 * that CommitOutput copies into the output plane after a successful start. Host-side throws become
 * counted refusals, and misused handles are counted.
 */
#include "standin_host/standin_host.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// The only host the context-free procedures below can reach; the constructor sets it, the
// destructor clears it, and a second live host throws while it is set.
StandInHost* gActive = nullptr;

// Host handle blocks start with garbage, as a real host's may: nothing may rely on zeros.
constexpr uint8_t kFreshHandleByte = 0xCB;
// Written into the bytes past each input row when inputRowPadding is set.
constexpr uint8_t kInputPaddingByte = 0xA5;
// A fresh output buffer is filled with this value, so CommitOutput can tell whether the module
// wrote into a row's padding.
constexpr uint8_t kOutputFillByte = 0xCD;

// The module's own handles (when the host offers no procedures) start with this record.
struct ModuleLocalHandle {
  void* data;
  int32_t flag;
};
// FreeHandleAnyKind only frees a handle the host did not make when this value sits in the record's
// flag; any other value counts as a bad handle use.
constexpr int32_t kModuleLocalFlag = 0x464F544F;

// A C host answers a failed allocation with a refusal; nothing may be thrown into the
// module. Every procedure that allocates on the host's side goes through this.
template <class R, class Fn>
R Refusing(R refusal, Fn&& fn) noexcept {
  // Catches every exception, not only std::bad_alloc, so whatever the host-side code threw, the
  // module gets the refusal value and the host counts it.
  try {
    return fn();
  } catch (...) {
    StandInHost::Active()->CountRefusal();
    return refusal;
  }
}

HostHandle NewHandleProc(int32_t size) {
  // A null handle is the refusal; NewHandle also answers null on its own for the fail-after
  // option, and that is not counted as a refusal.
  return Refusing(HostHandle(nullptr), [&] { return StandInHost::Active()->NewHandle(size); });
}
void DisposeHandleProc(HostHandle h) { StandInHost::Active()->DisposeHandle(h); }
int32_t GetSizeProc(HostHandle h) { return StandInHost::Active()->HandleSize(h); }
int16_t SetSizeProc(HostHandle h, int32_t size) {
  return StandInHost::Active()->SetHandleSize(h, size);
}
void* LockProc(HostHandle h, uint8_t) { return StandInHost::Active()->LockHandle(h); }
void UnlockProc(HostHandle h) { StandInHost::Active()->UnlockHandle(h); }
// Reports the largest int32_t as free space; RecoverSpaceProc has nothing to recover.
int32_t SpaceProc() { return INT32_MAX; }
void RecoverSpaceProc(int32_t) {}

int32_t AcquireSuiteProc(const char* name, int32_t version, const void** suite) {
  return StandInHost::Active()->AcquireSuite(name, version, suite);
}
// Suites are tables the host owns, so releasing one needs no work.
int32_t ReleaseSuiteProc(const char*, int32_t) { return 0; }

char* NewBufferProc(uint32_t* size, uint32_t minSize) {
  // The buffer is never smaller than minSize, and the size actually given is written back: asking
  // for 100 bytes with a minimum of 256 gives 256 and sets *size to 256.
  const uint32_t bytes = *size > minSize ? *size : minSize;
  *size = bytes;
  return Refusing(static_cast<char*>(nullptr),
                  [&] { return StandInHost::Active()->NewBuffer(bytes); });
}
void ReleaseBufferProc(char** buffer) { StandInHost::Active()->ReleaseBuffer(buffer); }
// Like SpaceProc, reports the largest value the type holds.
uint32_t BufferSpaceProc() { return UINT32_MAX; }

int16_t RequestBuffersProc() {
  return Refusing(kHostNoMemory, [] { return StandInHost::Active()->RequestBuffers(); });
}

int16_t UnusedDescriptorProc(HostDescriptorToken, void*) { return kHostBadRequest; }

HostDescriptorToken OpenReaderProc(HostHandle descriptor, const HostKey* keys) {
  return Refusing(HostDescriptorToken(nullptr),
                  [&] { return StandInHost::Active()->OpenReader(descriptor, keys); });
}
int16_t CloseReaderProc(HostDescriptorToken token) {
  return StandInHost::Active()->CloseReader(token);
}
HostDescriptorToken OpenWriterProc() {
  return Refusing(HostDescriptorToken(nullptr), [] { return StandInHost::Active()->OpenWriter(); });
}
int16_t CloseWriterProc(HostDescriptorToken token, HostHandle* descriptor) {
  return Refusing(kHostNoMemory,
                  [&] { return StandInHost::Active()->CloseWriter(token, descriptor); });
}

// Converts each coordinate to int16_t for the 16-bit filter record; SetFilterRect keeps the full
// values in the 32-bit record.
HostRect16 Cut16(const HostRect32& r) {
  return HostRect16{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
}

// A rectangle with bottom <= top or right <= left holds no pixels: top 0, left 0, bottom 0, right
// 10 is empty, and RequestBuffers then sets up no buffer for it.
bool Empty(const HostRect32& r) { return r.bottom <= r.top || r.right <= r.left; }

}  // namespace

// ---- Descriptor tokens ---------------------------------------------------------------------

struct StandInHost::Block {
  char* data;  // first, so the block's address is the handle
  // The byte count the module sees through GetSizeProc; the data behind it is at least one byte
  // even when this is 0.
  int32_t size;
};

// A snapshot of a descriptor's entries with a cursor: next indexes the entry GetKeyProc hands out
// next, and current is the entry the value procedures read.
struct StandInHost::ReadToken {
  std::vector<DescriptorEntry> entries;
  size_t next = 0;
  const DescriptorEntry* current = nullptr;
};

// Collects what the module puts until CloseWriter turns the entries into a descriptor handle.
struct StandInHost::WriteToken {
  std::vector<DescriptorEntry> entries;
};

// Fields for the other types keep their zero defaults.
DescriptorEntry DescriptorEntry::Integer(HostKey key, int32_t value) {
  DescriptorEntry e;
  e.key = key;
  e.type = kDescriptorTypeInteger;
  e.integer = value;
  return e;
}

DescriptorEntry DescriptorEntry::Float(HostKey key, double value) {
  DescriptorEntry e;
  e.key = key;
  e.type = kDescriptorTypeFloat;
  e.number = value;
  return e;
}

DescriptorEntry DescriptorEntry::Boolean(HostKey key, uint8_t value) {
  DescriptorEntry e;
  e.key = key;
  e.type = kDescriptorTypeBoolean;
  e.boolean = value;
  return e;
}

namespace {

// Tokens cross the interface as opaque pointers; these casts do not look the token up in
// readTokens_ or writeTokens_.
StandInHost::ReadToken* Reader(HostDescriptorToken token) {
  return static_cast<StandInHost::ReadToken*>(token);
}
StandInHost::WriteToken* Writer(HostDescriptorToken token) {
  return static_cast<StandInHost::WriteToken*>(token);
}

// The current key's entry when it has the wanted type.
const DescriptorEntry* Current(HostDescriptorToken token, uint32_t type) {
  const DescriptorEntry* e = Reader(token)->current;
  // A null cursor (before the first key or after the last) and a type mismatch both answer null.
  return e != nullptr && e->type == type ? e : nullptr;
}

bool GetKeyProc(HostDescriptorToken token, HostKey* key, uint32_t* type, int32_t* flags) {
  StandInHost::ReadToken* reader = Reader(token);
  // Past the last entry the cursor is cleared, so a value request after GetKeyProc returned false
  // finds no current key.
  if (reader->next >= reader->entries.size()) {
    reader->current = nullptr;
    return false;
  }
  // Advancing here is what moves the value procedures on to the next key; the flags are always
  // reported as 0.
  reader->current = &reader->entries[reader->next++];
  *key = reader->current->key;
  *type = reader->current->type;
  *flags = 0;
  return true;
}

// Get integer, float and boolean: the current key's value when it has the type asked for.
template <class T, T DescriptorEntry::*field, uint32_t type>
int16_t GetValueProc(HostDescriptorToken token, T* value) {
  const DescriptorEntry* e = Current(token, type);
  // Missing and wrongly typed keys both answer kResultMissingParameter and leave *value untouched.
  if (e == nullptr) return kResultMissingParameter;
  *value = e->*field;
  return 0;
}

int16_t PutIntegerProc(HostDescriptorToken token, HostKey key, int32_t value) {
  // push_back can throw std::bad_alloc; Refusing turns that into kHostNoMemory.
  return Refusing(kHostNoMemory, [&] {
    Writer(token)->entries.push_back(DescriptorEntry::Integer(key, value));
    return int16_t(0);
  });
}

int16_t PutFloatProc(HostDescriptorToken token, HostKey key, const double* value) {
  return Refusing(kHostNoMemory, [&] {
    Writer(token)->entries.push_back(DescriptorEntry::Float(key, *value));
    return int16_t(0);
  });
}

int16_t PutBooleanProc(HostDescriptorToken token, HostKey key, uint8_t value) {
  return Refusing(kHostNoMemory, [&] {
    Writer(token)->entries.push_back(DescriptorEntry::Boolean(key, value));
    return int16_t(0);
  });
}

}  // namespace

// ---- Set-up and teardown -------------------------------------------------------------------

StandInHost::StandInHost(PluginEntryProc entry, const HostImage& image,
                         const HostOptions& options)
    : entry_(entry), image_(image), options_(options) {
  if (gActive != nullptr) throw std::logic_error("one stand-in host at a time");
  // Allocated first: a constructor that throws must not leave itself the active host.
  output_.Reset(image.width, image.height, 1, image.depth);
  gActive = this;

  // The handle table is always built but goes into the record only when options.handleProcedures
  // is set; AcquireSuite also hands out its address as the channel-ports table.
  handleProcedures_ = HostHandleProcedures{options.handleVersion, options.handleCount,
                                           NewHandleProc, DisposeHandleProc, GetSizeProc,
                                           SetSizeProc, LockProc, UnlockProc, SpaceProc,
                                           RecoverSpaceProc};
  basicSuite_ = HostBasicSuite{AcquireSuiteProc, ReleaseSuiteProc};
  bufferSuite_ = HostBufferSuite{NewBufferProc, ReleaseBufferProc, BufferSpaceProc};
  HostDescriptorOtherProc u = UnusedDescriptorProc;
  readProcedures_ = DescriptorReadProcedures{
      options.readVersion, 18, OpenReaderProc, CloseReaderProc, GetKeyProc,
      GetValueProc<int32_t, &DescriptorEntry::integer, kDescriptorTypeInteger>,
      GetValueProc<double, &DescriptorEntry::number, kDescriptorTypeFloat>, u,
      GetValueProc<uint8_t, &DescriptorEntry::boolean, kDescriptorTypeBoolean>, u, u, u, u, u, u, u, u, u, u, u};
  writeProcedures_ = DescriptorWriteProcedures{
      options.writeVersion, 16, OpenWriterProc, CloseWriterProc, PutIntegerProc, PutFloatProc,
      u, PutBooleanProc, u, u, u, u, u, u, u, u, u, u};
  // The descriptor starts null; SetScriptKeys gives it one.
  descriptorParameters_ = HostDescriptorParameters{0, options.playMode, 1, nullptr,
                                                   &writeProcedures_, &readProcedures_};

  // Dimensions above INT16_MAX are clamped for the 16-bit fields: a 40000-pixel-tall image records
  // 32767 here, while the 32-bit filter rectangle set below keeps 40000.
  record_.imageHeight = int16_t(image.height > INT16_MAX ? INT16_MAX : image.height);
  record_.imageWidth = int16_t(image.width > INT16_MAX ? INT16_MAX : image.width);
  record_.planes = int16_t(image.planes);
  // Each optional part of the record is either the host's member or null, as the options say, so a
  // test can show the module a host that lacks that part.
  record_.handleProcedures = options.handleProcedures ? &handleProcedures_ : nullptr;
  record_.requestHostBuffers = RequestBuffersProc;
  record_.descriptorParameters = options.scripting ? &descriptorParameters_ : nullptr;
  record_.documentInfo = &image_;
  record_.basicSuite = options.basicSuite ? &basicSuite_ : nullptr;
  record_.depth = image.depth;
  // useBig and the presence of the 32-bit record are separate options: with the record present but
  // useBig 0, RequestedRect reads the 16-bit rectangles.
  bigDocument_.useBig = options.bigDocument ? 1 : 0;
  record_.bigDocument = options.bigDocumentRecord ? &bigDocument_ : nullptr;
  // The whole image is the filter rectangle until a test sets another.
  SetFilterRect(HostRect32{0, 0, image.height, image.width});
}

StandInHost::~StandInHost() {
  // The host discards the data slot and the parameters; whichever kind of handle they are.
  FreeHandleAnyKind(reinterpret_cast<HostHandle>(dataSlot_));
  FreeHandleAnyKind(record_.parameters);
  // Host blocks named by the data slot or the parameters were skipped by FreeHandleAnyKind and are
  // freed here, with every other block the module left undisposed.
  for (Block* block : blocks_) {
    std::free(block->data);
    delete block;
  }
  for (ReadToken* token : readTokens_) delete token;
  for (WriteToken* token : writeTokens_) delete token;
  for (char* buffer : buffers_) delete[] buffer;
  // Cleared last, so another host can be made once this one is gone.
  gActive = nullptr;
}

StandInHost* StandInHost::Active() { return gActive; }

// Host blocks are left to the destructor's block loop. Any other non-null handle is read as a
// ModuleLocalHandle, and its data and the record itself are released with std::free, so both must
// have come from malloc.
void StandInHost::FreeHandleAnyKind(HostHandle handle) {
  if (handle == nullptr || FindBlock(handle) != nullptr) return;
  auto* local = reinterpret_cast<ModuleLocalHandle*>(handle);
  if (local->flag != kModuleLocalFlag) {
    ++badHandleUses_;
    return;
  }
  std::free(local->data);
  std::free(local);
}

void StandInHost::SetFilterRect(const HostRect32& rect) {
  // Both records always get the rectangle, so it is right whichever one the module reads.
  record_.filterRect = Cut16(rect);
  bigDocument_.filterRect = rect;
}

void StandInHost::SetScriptKeys(const std::vector<DescriptorEntry>& entries) {
  // Disposing null does nothing, so the first call only stores the new descriptor; later calls
  // free the old one before making the new one.
  DisposeHandle(descriptorParameters_.descriptor);
  descriptorParameters_.descriptor = MakeDescriptor(entries);
}

// ---- Selectors -------------------------------------------------------------------------------

int16_t StandInHost::About() {
  HostAboutRecord about{nullptr, &basicSuite_};
  // Preset to kResultUnwritten, so the caller can see when a module never writes the result cell.
  result_ = kResultUnwritten;
  // The about selector gets its own record holding only the basic suite, not the filter record.
  entry_(kSelectorAbout, &about, &dataSlot_, &result_);
  return result_;
}

int16_t StandInHost::Call(int16_t selector) {
  result_ = kResultUnwritten;
  entry_(selector, &record_, &dataSlot_, &result_);
  // Output reaches output_ only after a start that answers 0; a failed start leaves the output
  // plane as it was.
  if (selector == kSelectorStart && result_ == 0) CommitOutput();
  return result_;
}

StandInHost::RunOutcome StandInHost::Run() {
  // A parameter block the host already holds, from an earlier run or set by a test through
  // record(), skips the parameters selector, as on a repeated scripted run.
  if (record_.parameters == nullptr) {
    const int16_t result = Call(kSelectorParameters);
    if (result != 0) return RunOutcome{result, kSelectorParameters};
  }
  for (int16_t selector : {kSelectorPrepare, kSelectorStart, kSelectorContinue,
                           kSelectorFinish}) {
    const int16_t result = Call(selector);
    // The outcome names the selector that failed, so a test can tell a refused prepare from a
    // refused start.
    if (result != 0) return RunOutcome{result, selector};
  }
  // Every selector answered 0; finish is reported as the last one called.
  return RunOutcome{0, kSelectorFinish};
}

void* StandInHost::InstanceBlock() const {
  // A data slot of 0 means the module stored nothing.
  if (dataSlot_ == 0) return nullptr;
  // The slot is read as a pointer to a pointer and dereferenced once; for a host handle that first
  // pointer is the block's data, because Block puts it first.
  return *reinterpret_cast<char**>(dataSlot_);
}

// ---- Handles ---------------------------------------------------------------------------------

StandInHost::Block* StandInHost::FindBlock(HostHandle handle) const {
  // Only the pointer value is compared against blocks_, so a foreign or freed handle is never
  // dereferenced here.
  auto* block = reinterpret_cast<Block*>(handle);
  return blocks_.count(block) != 0 ? block : nullptr;
}

HostHandle StandInHost::NewHandle(int32_t size) {
  // With newHandleFailAfter 2 the first two calls succeed (handlesMade_ 0 and 1) and every later
  // one answers null; a negative value disables the limit. Blocks made through AllocateBlock
  // directly are not counted.
  if (options_.newHandleFailAfter >= 0 && handlesMade_ >= options_.newHandleFailAfter) {
    return nullptr;
  }
  ++handlesMade_;
  return AllocateBlock(size);
}

HostHandle StandInHost::AllocateBlock(int32_t size) {
  if (size < 0) return nullptr;
  // A zero-size block still gets one byte, so every handle has its own non-null data pointer; the
  // fill below writes size bytes, none for zero.
  char* data = static_cast<char*>(std::malloc(size > 0 ? size_t(size) : 1));
  if (data == nullptr) return nullptr;
  std::memset(data, kFreshHandleByte, size_t(size));
  // The Block stays in a unique_ptr until it is in blocks_, so a throw from new or insert frees
  // both the Block and its data before the exception goes on to Refusing.
  std::unique_ptr<Block> block;
  try {
    block.reset(new Block{data, size});
    blocks_.insert(block.get());
  } catch (...) {
    std::free(data);
    throw;
  }
  return reinterpret_cast<HostHandle>(block.release());
}

void StandInHost::DisposeHandle(HostHandle handle) {
  if (handle == nullptr) return;
  Block* block = FindBlock(handle);
  if (block == nullptr) {
    ++badHandleUses_;
    return;
  }
  // Removed from the set before it is freed, so a second dispose of the same handle counts as a
  // bad use instead of freeing again.
  blocks_.erase(block);
  std::free(block->data);
  delete block;
}

void* StandInHost::LockHandle(HostHandle handle) {
  ++lockCalls_;
  Block* block = FindBlock(handle);
  // lockCalls_ counts every call, including those that answer null, so tests can match locks with
  // unlocks.
  if (block == nullptr) ++badHandleUses_;
  // lockFails makes even a valid handle answer null, without counting a bad use.
  if (block == nullptr || options_.lockFails) return nullptr;
  return block->data;
}

void StandInHost::UnlockHandle(HostHandle handle) {
  ++unlockCalls_;
  if (FindBlock(handle) == nullptr) ++badHandleUses_;
}

int32_t StandInHost::HandleSize(HostHandle handle) {
  Block* block = FindBlock(handle);
  // An unknown handle reports size 0.
  return block != nullptr ? block->size : 0;
}

int16_t StandInHost::SetHandleSize(HostHandle handle, int32_t size) {
  Block* block = FindBlock(handle);
  // A negative size or an unknown handle is refused before anything changes.
  if (block == nullptr || size < 0) return kHostBadRequest;
  char* data = static_cast<char*>(std::realloc(block->data, size > 0 ? size_t(size) : 1));
  // When realloc fails it leaves the old data in place, so the block keeps its old pointer and
  // size and the module gets kHostNoMemory.
  if (data == nullptr) return kHostNoMemory;
  block->data = data;
  block->size = size;
  return 0;
}

// ---- Suites ----------------------------------------------------------------------------------

int32_t StandInHost::AcquireSuite(const char* name, int32_t version, const void** suite) {
  *suite = nullptr;
  // Matching needs the exact name and the exact version; any other suite or version, or a refused
  // one, answers -1 and leaves *suite null.
  auto is = [name](const char* wanted) { return std::strcmp(name, wanted) == 0; };
  if (is(kChannelPortsSuiteName) && version == kChannelPortsSuiteVersion &&
      !options_.refuseChannelPorts) {
    // Held, never called: any non-null table serves.
    *suite = &handleProcedures_;
    return 0;
  }
  if (is(kBufferSuiteName) && version == kBufferSuiteVersion &&
      !options_.refuseBufferSuite) {
    *suite = &bufferSuite_;
    return 0;
  }
  return -1;
}

char* StandInHost::NewBuffer(uint32_t size) {
  // The trailing () zero-fills the buffer, and a zero size still gets one byte; the pointer is
  // tracked so ReleaseBuffer and the destructor can free it.
  char* buffer = new char[size > 0 ? size : 1]();
  buffers_.insert(buffer);
  return buffer;
}

void StandInHost::ReleaseBuffer(char** buffer) {
  // Every released pointer is recorded, including pointers the host never gave out, so a test can
  // check what the module let go of.
  releasedBuffers_.push_back(*buffer);
  // Only buffers from NewBuffer are deleted; the caller's pointer is set to null either way.
  if (buffers_.erase(*buffer) != 0) {
    delete[] *buffer;
  } else {
    ++badHandleUses_;
  }
  *buffer = nullptr;
}

// ---- Pixels ----------------------------------------------------------------------------------

HostRect32 StandInHost::RequestedRect(bool input) const {
  // useBig is read through the record's pointer, so whatever the module leaves in it decides which
  // pair of rectangles is used.
  if (record_.bigDocument != nullptr && record_.bigDocument->useBig != 0) {
    return input ? bigDocument_.inRect : bigDocument_.outRect;
  }
  const HostRect16& r = input ? record_.inRect : record_.outRect;
  return HostRect32{r.top, r.left, r.bottom, r.right};
}

int16_t StandInHost::RequestBuffers() {
  const HostRect32 in = RequestedRect(true);
  const HostRect32 out = RequestedRect(false);
  const BufferRequest request{in, out, record_.inLoPlane, record_.inHiPlane,
                              record_.outLoPlane, record_.outHiPlane};
  // Each request is compared byte for byte with the previous one and recorded whether or not it
  // repeats.
  const bool repeated = !requests_.empty() &&
                        std::memcmp(&requests_.back(), &request, sizeof(request)) == 0;
  requests_.push_back(request);
  // Reuse needs the option, an equal request, no forced failure and something to reuse. The module
  // then gets the same pointers back, with whatever it wrote into the output buffer still there
  // and the row bytes unchanged.
  if (options_.keepBuffers && repeated && options_.requestStatus == 0 &&
      (!inBuffer_.empty() || !outBuffer_.empty())) {
    // The pixels have not changed: hand over the same buffers, as a caching host would.
    record_.inData = inBuffer_.empty() ? nullptr : inBuffer_.data();
    record_.outData = outBuffer_.empty() ? nullptr : outBuffer_.data();
    return 0;
  }
  // Every other path starts from nothing, so a failed request leaves the module null pointers and
  // zero row bytes, and a later commit writes nothing.
  record_.inData = nullptr;
  record_.outData = nullptr;
  record_.inRowBytes = 0;
  record_.outRowBytes = 0;
  inBuffer_.clear();
  outBuffer_.clear();
  outArea_ = HostRect32{0, 0, 0, 0};
  // requestStatus fails the request only after the reset.
  if (options_.requestStatus != 0) return options_.requestStatus;

  auto inside = [&](const HostRect32& r) {
    return r.top >= 0 && r.left >= 0 && r.bottom <= image_.height && r.right <= image_.width;
  };
  const int64_t sampleBytes = image_.SampleBytes();
  if (!Empty(in)) {
    const int lo = record_.inLoPlane;
    const int hi = record_.inHiPlane;
    // The planes asked for run from lo to hi inclusive and, like the rectangle, must lie inside
    // the image; anything past an edge gives kHostBadRequest.
    if (!inside(in) || lo < 0 || hi < lo || hi >= image_.planes) return kHostBadRequest;
    const int64_t width = in.right - in.left;
    const int64_t height = in.bottom - in.top;
    // Input rows carry only the requested planes, interleaved: planes 0 to 2 of 2-byte samples
    // make a 6-byte pixel, and a 10-pixel row with inputRowPadding 4 takes 64 bytes.
    const int64_t pixelBytes = (hi - lo + 1) * sampleBytes;
    const int64_t rowBytes = width * pixelBytes + options_.inputRowPadding;
    // The row bytes must fit the record's int32_t field and the whole buffer must stay at or below
    // 2^34 bytes; larger requests answer kHostNoMemory without trying to allocate.
    if (rowBytes > INT32_MAX || rowBytes * height > (int64_t(1) << 34)) return kHostNoMemory;
    try {
      // Only width * pixelBytes bytes per row are copied over this fill, so the padding after each
      // row keeps kInputPaddingByte.
      inBuffer_.assign(size_t(rowBytes * height), kInputPaddingByte);
    } catch (const std::bad_alloc&) {
      return kHostNoMemory;
    }
    const int64_t imagePixelBytes = image_.planes * sampleBytes;
    for (int64_t y = 0; y < height; ++y) {
      // The image stores all planes of a pixel together, so the source starts at the rectangle's
      // left pixel, offset to plane lo. Each step moves a whole image pixel but copies only the
      // requested planes.
      const uint8_t* src = image_.samples.data() + size_t(in.top + y) * image_.RowBytes() +
                           size_t(in.left * imagePixelBytes + lo * sampleBytes);
      uint8_t* dst = inBuffer_.data() + size_t(y * rowBytes);
      for (int64_t x = 0; x < width; ++x) {
        std::memcpy(dst + x * pixelBytes, src + x * imagePixelBytes, size_t(pixelBytes));
      }
    }
    record_.inData = inBuffer_.data();
    record_.inRowBytes = int32_t(rowBytes);
  }
  if (!Empty(out)) {
    // The output is a single plane: both plane bounds must be 4, or the request is refused.
    if (!inside(out) || record_.outLoPlane != 4 || record_.outHiPlane != 4) {
      return kHostBadRequest;
    }
    // Output rows hold one sample per pixel plus outputRowPadding bytes, with the same limits as
    // the input.
    const int64_t rowBytes = (out.right - out.left) * sampleBytes + options_.outputRowPadding;
    const int64_t height = out.bottom - out.top;
    if (rowBytes > INT32_MAX || rowBytes * height > (int64_t(1) << 34)) return kHostNoMemory;
    try {
      // Filled with kOutputFillByte, so any part of a row the module leaves unwritten, padding
      // included, keeps a known value.
      outBuffer_.assign(size_t(rowBytes * height), kOutputFillByte);
    } catch (const std::bad_alloc&) {
      return kHostNoMemory;
    }
    record_.outData = outBuffer_.data();
    record_.outRowBytes = int32_t(rowBytes);
    // Remembered so CommitOutput knows where in the image the buffer goes.
    outArea_ = out;
  }
  return 0;
}

void StandInHost::CommitOutput() {
  // Nothing is copied when the last request set up no output or an empty one.
  if (record_.outData == nullptr || Empty(outArea_)) return;
  const size_t sampleBytes = size_t(image_.SampleBytes());
  // Only the rectangle's width is copied from each row; the buffer's own stride is
  // record_.outRowBytes, which includes the padding.
  const size_t rowBytes = size_t(outArea_.right - outArea_.left) * sampleBytes;
  for (int32_t y = outArea_.top; y < outArea_.bottom; ++y) {
    const uint8_t* src = outBuffer_.data() + size_t(y - outArea_.top) * record_.outRowBytes;
    std::memcpy(output_.samples.data() + size_t(y) * output_.RowBytes() +
                    size_t(outArea_.left) * sampleBytes,
                src, rowBytes);
    // Every padding byte must still hold the fill value; one changed byte clears
    // outputPaddingIntact_, and nothing here sets it back.
    for (int32_t p = 0; p < options_.outputRowPadding; ++p) {
      if (src[rowBytes + p] != kOutputFillByte) outputPaddingIntact_ = false;
    }
  }
}

// ---- Descriptors -----------------------------------------------------------------------------

HostHandle StandInHost::MakeDescriptor(const std::vector<DescriptorEntry>& entries) {
  // The descriptor is the entries' raw bytes: three entries take 3 * sizeof(DescriptorEntry)
  // bytes, and no entries give a zero-size but non-null block.
  const size_t bytes = entries.size() * sizeof(DescriptorEntry);
  // Made with AllocateBlock rather than NewHandle, so host-made descriptors neither count toward
  // newHandleFailAfter nor are refused by it.
  HostHandle handle = AllocateBlock(int32_t(bytes));
  if (handle != nullptr && bytes > 0) std::memcpy(*handle, entries.data(), bytes);
  return handle;
}

std::vector<DescriptorEntry> StandInHost::HeldDescriptor() const {
  Block* block = FindBlock(descriptorParameters_.descriptor);
  if (block == nullptr) return {};
  // The entry count is the block size divided by the entry size and rounded down, so a block
  // resized to a non-multiple loses its trailing bytes here.
  std::vector<DescriptorEntry> entries(size_t(block->size) / sizeof(DescriptorEntry));
  if (!entries.empty()) std::memcpy(entries.data(), block->data, entries.size() * sizeof(entries[0]));
  return entries;
}

HostDescriptorToken StandInHost::OpenReader(HostHandle descriptor, const HostKey* keys) {
  keysAsked_.clear();
  // keys is a zero-terminated list and may be null; it is recorded even when the descriptor is not
  // one of the host's blocks.
  for (const HostKey* k = keys; k != nullptr && *k != 0; ++k) keysAsked_.push_back(*k);
  Block* block = FindBlock(descriptor);
  if (block == nullptr) return nullptr;
  auto token = std::make_unique<ReadToken>();
  // The reader works on its own copy of the entries, so later changes to the descriptor handle do
  // not reach an open reader.
  token->entries.resize(size_t(block->size) / sizeof(DescriptorEntry));
  if (!token->entries.empty()) {
    std::memcpy(token->entries.data(), block->data,
                token->entries.size() * sizeof(DescriptorEntry));
  }
  readTokens_.insert(token.get());
  return token.release();
}

int16_t StandInHost::CloseReader(HostDescriptorToken token) {
  // Every close is counted, known token or not; only known tokens are deleted, and the answer is
  // always the configured readCloseStatus.
  ++readCloses_;
  auto* reader = static_cast<ReadToken*>(token);
  if (readTokens_.erase(reader) != 0) delete reader;
  return options_.readCloseStatus;
}

HostDescriptorToken StandInHost::OpenWriter() {
  auto token = std::make_unique<WriteToken>();
  writeTokens_.insert(token.get());
  return token.release();
}

int16_t StandInHost::CloseWriter(HostDescriptorToken token, HostHandle* descriptor) {
  // Owning the token from the start means it is deleted on every path out, including a throw from
  // MakeDescriptor.
  std::unique_ptr<WriteToken> writer(static_cast<WriteToken*>(token));
  // The token leaves writeTokens_ before the descriptor is made, so a throw cannot leave the set
  // holding a deleted token. *descriptor is set to null first, so a failure turned into
  // kHostNoMemory by Refusing leaves no stale handle in it.
  if (writeTokens_.erase(writer.get()) == 0) {
    writer.release();  // not one of ours
    return kHostBadRequest;
  }
  *descriptor = nullptr;
  *descriptor = MakeDescriptor(writer->entries);
  return 0;
}
