// The filter's parameter block, kept in the host's parameters handle between runs, and the
// sixteen scripting keys read at start and written at finish.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_api.h"

struct PluginInstance;

// 128 bytes, little-endian. No field's range is tested: what a script or an earlier run
// left is used as it stands.
struct FilterParameters {
  uint8_t dialogFlag;  // 1 after the parameters selector; at start, the host's play mode
  uint8_t unused1[7];
  double curve[11];  // tone-curve control values at x = 0.0, 0.1, ..., 1.0
  double contrast;
  double feather;
  int32_t maskSource;
  int32_t kernelType;  // 1 = linear basis, else Gaussian
  uint8_t autoLevels;
  uint8_t unused2[7];
};

static_assert(sizeof(FilterParameters) == 128, "the host keeps exactly 128 bytes");
static_assert(offsetof(FilterParameters, dialogFlag) == 0, "layout");
static_assert(offsetof(FilterParameters, curve) == 8, "layout");
static_assert(offsetof(FilterParameters, contrast) == 96, "layout");
static_assert(offsetof(FilterParameters, feather) == 104, "layout");
static_assert(offsetof(FilterParameters, maskSource) == 112, "layout");
static_assert(offsetof(FilterParameters, kernelType) == 116, "layout");
static_assert(offsetof(FilterParameters, autoLevels) == 120, "layout");

constexpr HostKey kKeyZZZ1 = MakeHostKey("ZZZ1");  // ZZZ1 to ZZZ9 are consecutive
constexpr HostKey kKeyZZ10 = MakeHostKey("ZZ10");
constexpr HostKey kKeyZZ11 = MakeHostKey("ZZ11");
constexpr HostKey kKeyContrast = MakeHostKey("CNTR");
constexpr HostKey kKeyFeather = MakeHostKey("FTHR");
constexpr HostKey kKeyAutoLevels = MakeHostKey("AUTO");
constexpr HostKey kKeyMaskSource = MakeHostKey("MASK");
constexpr HostKey kKeyKernelType = MakeHostKey("KERT");

// The keys handed to the descriptor reader, ended by 0.
extern const HostKey kScriptingKeys[17];

// The block behind the host's parameters handle, or null when there is none.
FilterParameters* ParameterBlock(const HostFilterRecord* record);

// Creates the block with its defaults when the host holds none, or only a handle without a
// block (which is disposed and replaced); -108 when it cannot, the handle then left null.
void EnsureParameters(PluginInstance* instance);

// Reads the host's descriptor into the block and consumes it. A close status other than 0
// and -1715 goes into the result cell. Returns the last status seen.
int16_t LoadScriptedSettings(PluginInstance* instance);

// Writes all sixteen keys into a new descriptor for the host. Always 0.
int16_t StoreScriptedSettings(PluginInstance* instance);

// True when the host offers complete descriptor read and write tables of version 0.
bool ScriptingAvailable(const HostDescriptorParameters* parameters);

// True when the host asks for the dialog (play mode 1).
bool WantsDialog(const HostDescriptorParameters* parameters);

// Closes the reader, disposes the descriptor it read and clears both; the close status.
int16_t FinishDescriptorRead(HostDescriptorParameters* parameters,
                             const HostHandleProcedures* procedures, HostDescriptorToken* token);

// Replaces the host's descriptor with the one written; 0.
int16_t FinishDescriptorWrite(HostDescriptorParameters* parameters,
                              const HostHandleProcedures* procedures, HostDescriptorToken* token);
