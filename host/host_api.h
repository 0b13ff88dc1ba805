// The host's side of the plug-in interface: the records the host hands to PluginMain and
// the procedure tables the module calls back. Only the fields and procedures the module
// uses carry meaning; the rest of each table holds slots a host fills with its own
// procedures (the module only checks that they are present).
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define TESSARIN_EXPORT extern "C" __declspec(dllexport)
#else
#define TESSARIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// A handle is a pointer to a pointer-sized cell holding the block's address, so the block
// is always reachable as *handle.
using HostHandle = char**;

// A four-character code: the first character in the most significant byte.
using HostKey = uint32_t;

constexpr HostKey MakeHostKey(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Rectangles are top, left, bottom, right; rows top..bottom-1, columns left..right-1.
struct HostRect16 {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

struct HostRect32 {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
};

// ---- Handles -----------------------------------------------------------------------------

struct HostHandleProcedures {
  int16_t version;  // 1
  int16_t count;    // procedures that follow: 8
  HostHandle (*newHandle)(int32_t size);             // null when memory is short
  void (*disposeHandle)(HostHandle handle);
  int32_t (*getSize)(HostHandle handle);
  int16_t (*setSize)(HostHandle handle, int32_t size);  // 0 = success
  void* (*lock)(HostHandle handle, uint8_t moveHigh);   // the block's address, or null
  void (*unlock)(HostHandle handle);
  int32_t (*space)();                    // bytes the host could still hand out
  void (*recoverSpace)(int32_t size);    // asks the host to free that many bytes
};

// ---- Suites ------------------------------------------------------------------------------

struct HostBasicSuite {
  // Procedure 1: fills *suite with the named suite's procedure table; 0 = success.
  int32_t (*acquireSuite)(const char* name, int32_t version, const void** suite);
  // Procedure 2: gives a suite back; 0 = success.
  int32_t (*releaseSuite)(const char* name, int32_t version);
};

constexpr const char* kChannelPortsSuiteName = "Photoshop ChannelPorts Suite for Plug-ins";
constexpr int32_t kChannelPortsSuiteVersion = 3;
constexpr const char* kBufferSuiteName = "Photoshop Buffer Suite for Plug-ins";
constexpr int32_t kBufferSuiteVersion = 2;

// Buffer suite, version 2. The module only calls releaseBuffer.
struct HostBufferSuite {
  // Procedure 1: a buffer of *size bytes (at least minSize); *size reports what was given.
  char* (*newBuffer)(uint32_t* size, uint32_t minSize);
  // Procedure 2: releases the buffer whose address *buffer holds and sets *buffer to null.
  void (*releaseBuffer)(char** buffer);
  // Procedure 3: bytes the host could still hand out.
  uint32_t (*space)();
};

// ---- Scripting descriptors -------------------------------------------------------------

using HostDescriptorToken = void*;

// Slots of the procedure tables that the module never calls share one shape.
using HostDescriptorOtherProc = int16_t (*)(HostDescriptorToken token, void* value);

struct DescriptorReadProcedures {
  int16_t version;  // 0
  int16_t count;    // 18
  // 1: starts reading `descriptor`; keys lists the keys wanted, ended by 0. Null: none.
  HostDescriptorToken (*open)(HostHandle descriptor, const HostKey* keys);
  // 2: ends reading; the status of the whole read.
  int16_t (*close)(HostDescriptorToken token);
  // 3: moves to the next key; false when there is none.
  bool (*getKey)(HostDescriptorToken token, HostKey* key, uint32_t* type, int32_t* flags);
  // 4, 5: the current key's value.
  int16_t (*getInteger)(HostDescriptorToken token, int32_t* value);
  int16_t (*getFloat)(HostDescriptorToken token, double* value);
  // 6: a float with a unit.
  HostDescriptorOtherProc getUnitFloat;
  // 7: a boolean as a byte.
  int16_t (*getBoolean)(HostDescriptorToken token, uint8_t* value);
  // 8 to 18: text, alias, enumeration, class, reference, object, count, string, and the
  // pinned integer, float and unit-float forms.
  HostDescriptorOtherProc getText;
  HostDescriptorOtherProc getAlias;
  HostDescriptorOtherProc getEnumerated;
  HostDescriptorOtherProc getClass;
  HostDescriptorOtherProc getReference;
  HostDescriptorOtherProc getObject;
  HostDescriptorOtherProc getCount;
  HostDescriptorOtherProc getString;
  HostDescriptorOtherProc getPinnedInteger;
  HostDescriptorOtherProc getPinnedFloat;
  HostDescriptorOtherProc getPinnedUnitFloat;
};

struct DescriptorWriteProcedures {
  int16_t version;  // 0
  int16_t count;    // 16
  // 1: starts a new descriptor. Null: none.
  HostDescriptorToken (*open)();
  // 2: ends writing and hands the new descriptor to *descriptor; a status.
  int16_t (*close)(HostDescriptorToken token, HostHandle* descriptor);
  // 3, 4: put a key with a value.
  int16_t (*putInteger)(HostDescriptorToken token, HostKey key, int32_t value);
  int16_t (*putFloat)(HostDescriptorToken token, HostKey key, const double* value);
  // 5: a float with a unit.
  HostDescriptorOtherProc putUnitFloat;
  // 6: a boolean as a byte.
  int16_t (*putBoolean)(HostDescriptorToken token, HostKey key, uint8_t value);
  // 7 to 16: text, alias, enumeration, class, reference, object, count, string, and two
  // scoped forms.
  HostDescriptorOtherProc putText;
  HostDescriptorOtherProc putAlias;
  HostDescriptorOtherProc putEnumerated;
  HostDescriptorOtherProc putClass;
  HostDescriptorOtherProc putReference;
  HostDescriptorOtherProc putObject;
  HostDescriptorOtherProc putCount;
  HostDescriptorOtherProc putString;
  HostDescriptorOtherProc putScopedClass;
  HostDescriptorOtherProc putScopedObject;
};

// Descriptor types a host reports from getKey.
constexpr uint32_t kDescriptorTypeInteger = MakeHostKey("long");
constexpr uint32_t kDescriptorTypeFloat = MakeHostKey("doub");
constexpr uint32_t kDescriptorTypeBoolean = MakeHostKey("bool");

struct HostDescriptorParameters {
  int16_t version;     // 0
  int16_t playMode;    // 1 = show the dialog
  int16_t recordMode;  // the module sets 0 after writing its descriptor
  HostHandle descriptor;
  DescriptorWriteProcedures* writeProcedures;
  DescriptorReadProcedures* readProcedures;
};

// ---- Records -----------------------------------------------------------------------------

// 32-bit coordinates of the filter, input and output areas, used when `useBig` is non-zero.
struct HostBigDocumentRecord {
  int32_t useBig;
  HostRect32 filterRect;
  HostRect32 inRect;
  HostRect32 outRect;
};

// Handed to the about selector.
struct HostAboutRecord {
  void* platformData;
  HostBasicSuite* basicSuite;
};

// Handed to selectors 1 to 5. The module writes the input and output areas and planes;
// after RequestHostBuffers the host fills the data pointers and row steps.
struct HostFilterRecord {
  HostHandle parameters;
  int16_t imageHeight;
  int16_t imageWidth;
  int16_t planes;
  HostRect16 filterRect;
  HostRect16 inRect;
  int16_t inLoPlane;
  int16_t inHiPlane;
  HostRect16 outRect;
  int16_t outLoPlane;
  int16_t outHiPlane;
  void* inData;
  int32_t inRowBytes;
  void* outData;
  int32_t outRowBytes;
  HostHandleProcedures* handleProcedures;
  // Fills the input and prepares the output for the areas and planes written; 0 = success.
  int16_t (*requestHostBuffers)();
  HostDescriptorParameters* descriptorParameters;
  void* documentInfo;
  HostBasicSuite* basicSuite;
  int32_t depth;  // bits per sample: 8, 16 or 32
  HostBigDocumentRecord* bigDocument;
};

// Selectors of PluginMain.
enum HostSelector : int16_t {
  kSelectorAbout = 0,
  kSelectorParameters = 1,
  kSelectorPrepare = 2,
  kSelectorStart = 3,
  kSelectorContinue = 4,
  kSelectorFinish = 5,
};

// Result codes the module writes into the host's result cell.
constexpr int16_t kResultNoError = 0;
constexpr int16_t kResultAnyError = -1;
constexpr int16_t kResultNoMemory = -108;
constexpr int16_t kResultMissingParameter = -1715;
constexpr int16_t kResultSuiteMissing = -30900;

// The module's entry point: selector, the record (HostAboutRecord for selector 0, else
// HostFilterRecord), the host's pointer-sized data slot (0 at first), the result cell.
using PluginEntryProc = void (*)(int16_t selector, void* record, intptr_t* data,
                                 int16_t* result);
