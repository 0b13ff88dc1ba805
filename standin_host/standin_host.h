// A stand-in for the image-editing host: it holds an image, plays the host's side of the
// plug-in interface (handles, suites, scripting descriptors, pixel buffers in either
// coordinate form) and calls a module's PluginMain in the host's order. Every behaviour a
// test needs to provoke is an option; what the module did is recorded.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "host/host_api.h"
#include "standin_host/image_io.h"

// One key of a scripting descriptor.
struct DescriptorEntry {
  HostKey key = 0;
  uint32_t type = 0;  // kDescriptorTypeInteger, kDescriptorTypeFloat or kDescriptorTypeBoolean
  int32_t integer = 0;
  double number = 0.0;
  uint8_t boolean = 0;

  static DescriptorEntry Integer(HostKey key, int32_t value);
  static DescriptorEntry Float(HostKey key, double value);
  static DescriptorEntry Boolean(HostKey key, uint8_t value);
};

struct HostOptions {
  bool handleProcedures = true;   // false: the record carries no handle procedures
  int16_t handleVersion = 1;
  int16_t handleCount = 8;
  long newHandleFailAfter = -1;   // the new-handle procedure answers null after this many
  bool lockFails = false;         // the lock procedure answers null
  bool basicSuite = true;
  bool refuseChannelPorts = false;
  bool refuseBufferSuite = false;
  bool scripting = true;          // false: no descriptor parameters
  int16_t readVersion = 0;
  int16_t writeVersion = 0;
  int16_t playMode = 0;
  int16_t readCloseStatus = 0;
  bool bigDocument = false;       // 32-bit coordinates
  bool bigDocumentRecord = true;  // false: no 32-bit record at all
  int32_t inputRowPadding = 0;    // bytes after each input row (keep samples aligned)
  int32_t outputRowPadding = 0;
  int16_t requestStatus = 0;      // non-zero: every buffer request fails with it
  bool keepBuffers = false;       // a request equal to the last one gets the same buffers
};

// What the module asked for in one buffer request.
struct BufferRequest {
  HostRect32 inRect;
  HostRect32 outRect;
  int16_t inLoPlane, inHiPlane, outLoPlane, outHiPlane;
};

// The host's own error answers to a buffer request.
constexpr int16_t kHostBadRequest = -30;  // an area or plane outside the image
constexpr int16_t kHostNoMemory = -108;   // buffers too large

// The result cell's value before each call, so a call that writes nothing shows.
constexpr int16_t kResultUnwritten = 0x5A5A;

class StandInHost {
 public:
  // One host at a time: the plug-in interface's procedures carry no context.
  StandInHost(PluginEntryProc entry, const HostImage& image, const HostOptions& options = {});
  ~StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  // The filter rectangle (a selection); the whole image unless set.
  void SetFilterRect(const HostRect32& rect);
  // The descriptor handed to the module at the next start.
  void SetScriptKeys(const std::vector<DescriptorEntry>& entries);

  // The about selector, with the about record.
  int16_t About();
  // One selector with the filter record; the result cell afterwards. After a successful
  // start the output buffer is copied into the output plane.
  int16_t Call(int16_t selector);
  // A scripted run: parameters (only while the host holds no parameter block), prepare,
  // start, continue, finish; stops at the first non-zero result.
  struct RunOutcome {
    int16_t result;
    int16_t selector;  // the selector that gave the result
  };
  RunOutcome Run();

  // The output plane: the image's size and depth, zero outside what the filter wrote.
  const HostImage& output() const { return output_; }
  HostFilterRecord& record() { return record_; }
  intptr_t dataSlot() const { return dataSlot_; }
  // The block behind the data slot (the module's instance record), or null.
  void* InstanceBlock() const;
  // The descriptor the host now holds, decoded; empty when it holds none.
  std::vector<DescriptorEntry> HeldDescriptor() const;
  bool HoldsDescriptor() const { return descriptorParameters_.descriptor != nullptr; }

  // A buffer from the host's buffer suite (for the instance's buffer slots).
  char* NewBuffer(uint32_t size);
  const std::vector<char*>& releasedBuffers() const { return releasedBuffers_; }
  const std::vector<BufferRequest>& requests() const { return requests_; }
  const std::vector<HostKey>& keysAsked() const { return keysAsked_; }
  int lockCalls() const { return lockCalls_; }
  int unlockCalls() const { return unlockCalls_; }
  int readCloses() const { return readCloses_; }
  // False when the module wrote past the width of an output row.
  bool outputPaddingIntact() const { return outputPaddingIntact_; }
  // Handle errors seen: a dispose, lock or unlock of a handle the host never made.
  int badHandleUses() const { return badHandleUses_; }
  // Procedures the host refused because its own memory ran out.
  int refusedCalls() const { return refusedCalls_; }
  void CountRefusal() { ++refusedCalls_; }

  // The procedures the module calls; they find the host through the active instance.
  static StandInHost* Active();
  HostHandle NewHandle(int32_t size);
  void DisposeHandle(HostHandle handle);
  void* LockHandle(HostHandle handle);
  void UnlockHandle(HostHandle handle);
  int32_t HandleSize(HostHandle handle);
  int16_t SetHandleSize(HostHandle handle, int32_t size);
  int32_t AcquireSuite(const char* name, int32_t version, const void** suite);
  void ReleaseBuffer(char** buffer);
  int16_t RequestBuffers();
  HostDescriptorToken OpenReader(HostHandle descriptor, const HostKey* keys);
  int16_t CloseReader(HostDescriptorToken token);
  HostDescriptorToken OpenWriter();
  int16_t CloseWriter(HostDescriptorToken token, HostHandle* descriptor);

  // The host's handle blocks and descriptor tokens.
  struct Block;
  struct ReadToken;
  struct WriteToken;

 private:
  Block* FindBlock(HostHandle handle) const;
  HostHandle AllocateBlock(int32_t size);
  HostHandle MakeDescriptor(const std::vector<DescriptorEntry>& entries);
  void FreeHandleAnyKind(HostHandle handle);
  HostRect32 RequestedRect(bool input) const;
  void CommitOutput();

  PluginEntryProc entry_;
  HostImage image_;
  HostImage output_;
  HostOptions options_;
  HostFilterRecord record_{};
  HostBigDocumentRecord bigDocument_{};
  HostHandleProcedures handleProcedures_{};
  HostBasicSuite basicSuite_{};
  HostBufferSuite bufferSuite_{};
  DescriptorReadProcedures readProcedures_{};
  DescriptorWriteProcedures writeProcedures_{};
  HostDescriptorParameters descriptorParameters_{};
  intptr_t dataSlot_ = 0;
  int16_t result_ = 0;
  std::set<Block*> blocks_;
  std::set<ReadToken*> readTokens_;
  std::set<WriteToken*> writeTokens_;
  std::set<char*> buffers_;
  std::vector<uint8_t> inBuffer_;
  std::vector<uint8_t> outBuffer_;
  HostRect32 outArea_{};
  std::vector<char*> releasedBuffers_;
  std::vector<BufferRequest> requests_;
  std::vector<HostKey> keysAsked_;
  long handlesMade_ = 0;
  int lockCalls_ = 0;
  int unlockCalls_ = 0;
  int readCloses_ = 0;
  int badHandleUses_ = 0;
  int refusedCalls_ = 0;
  bool outputPaddingIntact_ = true;
};
