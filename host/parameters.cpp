/*
 * Keeps the filter's settings in a parameter block reached through the host record's parameters
 * handle, and copies them to and from the host's scripting descriptors. EnsureParameters has to
 * run first for a block to exist; LoadScriptedSettings and StoreScriptedSettings return 0 without
 * doing anything when there is none. Loading reads the keys of kScriptingKeys from the host's
 * descriptor into the block and sets the dialog flag from the play mode. Storing writes the same
 * keys into a new descriptor, which replaces the old one. Both use the descriptors only when
 * ScriptingAvailable finds every read and write slot filled, and both finish routines dispose the
 * host's descriptor handle and clear the caller's token.
 */
#include "host/parameters.h"

#include "host/handles.h"
#include "host/plugin_main.h"

// Sixteen keys, then a 0 that ends the list for the host's open procedure. The first 13 are the
// float keys, in the order StoreScriptedSettings writes them.
const HostKey kScriptingKeys[17] = {
    kKeyZZZ1,     kKeyZZZ1 + 1,   kKeyZZZ1 + 2,   kKeyZZZ1 + 3,   kKeyZZZ1 + 4,   kKeyZZZ1 + 5,
    kKeyZZZ1 + 6, kKeyZZZ1 + 7,   kKeyZZZ1 + 8,   kKeyZZ10,       kKeyZZ11,       kKeyContrast,
    kKeyFeather,  kKeyAutoLevels, kKeyMaskSource, kKeyKernelType, 0};

namespace {

// The double field a float key sets, or null for any other key.
double* FloatField(FilterParameters* block, HostKey key) {
  // Unsigned wraparound lets one test cover the nine curve keys: a key below kKeyZZZ1 wraps to a
  // huge value and fails, while kKeyZZZ1 + 3 gives curve[3].
  if (key - kKeyZZZ1 < 9u) return &block->curve[key - kKeyZZZ1];
  switch (key) {
    case kKeyZZ10: return &block->curve[9];
    case kKeyZZ11: return &block->curve[10];
    case kKeyContrast: return &block->contrast;
    case kKeyFeather: return &block->feather;
    default: return nullptr;
  }
}

}  // namespace

FilterParameters* ParameterBlock(const HostFilterRecord* record) {
  if (record->parameters == nullptr) return nullptr;
  return reinterpret_cast<FilterParameters*>(*record->parameters);
}

void EnsureParameters(PluginInstance* instance) {
  HostFilterRecord* record = instance->hostRecord;
  // A block that is already there is kept as it is, so settings carry over between selectors.
  if (ParameterBlock(record) != nullptr) return;
  const HostHandleProcedures* procedures = record->handleProcedures;
  // A handle without a block (purged by the host, or so made by its new-handle procedure)
  // holds no parameters: it is dropped as a handle that cannot be locked is, so that no
  // later selector reads through it, and a new one is made.
  if (record->parameters != nullptr) {
    DisposeHostOwnedHandle(procedures, record->parameters);
    record->parameters = nullptr;
  }
  HostHandle handle = AllocHostHandle(procedures, sizeof(FilterParameters));
  // A handle whose cell holds null is disposed as the module's own, which leaves parameters null
  // and sets the result cell to kResultNoMemory below.
  if (handle != nullptr && *handle == nullptr) {
    DisposeHostHandle(procedures, handle);
    handle = nullptr;
  }
  record->parameters = handle;
  FilterParameters* block = ParameterBlock(record);
  if (block == nullptr) {
    *instance->resultCell = kResultNoMemory;
    return;
  }
  // These are the defaults for a fresh block; dialogFlag is not set here.
  for (double& value : block->curve) value = 0.0;
  block->contrast = 0.0;
  block->feather = 1.0;
  block->maskSource = 1;
  block->autoLevels = 0;
  block->kernelType = 1;
}

bool ScriptingAvailable(const HostDescriptorParameters* parameters) {
  if (parameters == nullptr || parameters->version != 0) return false;
  const DescriptorReadProcedures* read = parameters->readProcedures;
  const DescriptorWriteProcedures* write = parameters->writeProcedures;
  if (read == nullptr || write == nullptr) return false;
  if (read->version != 0 || read->count < 18 || write->version != 0 || write->count < 16) {
    return false;
  }
  // Every slot must be non-null, including those the module never calls; otherwise scripting is
  // skipped entirely.
  return read->open && read->close && read->getKey && read->getInteger && read->getFloat &&
         read->getUnitFloat && read->getBoolean && read->getText && read->getAlias &&
         read->getEnumerated && read->getClass && read->getReference && read->getObject &&
         read->getCount && read->getString && read->getPinnedInteger && read->getPinnedFloat &&
         read->getPinnedUnitFloat && write->open && write->close && write->putInteger &&
         write->putFloat && write->putUnitFloat && write->putBoolean && write->putText &&
         write->putAlias && write->putEnumerated && write->putClass && write->putReference &&
         write->putObject && write->putCount && write->putString && write->putScopedClass &&
         write->putScopedObject;
}

bool WantsDialog(const HostDescriptorParameters* parameters) {
  return parameters->playMode == 1;
}

int16_t FinishDescriptorRead(HostDescriptorParameters* parameters,
                             const HostHandleProcedures* procedures, HostDescriptorToken* token) {
  // The token is closed before the descriptor handle it reads from is disposed, and the close
  // status is what this returns.
  const int16_t status = parameters->readProcedures->close(*token);
  DisposeHostOwnedHandle(procedures, parameters->descriptor);
  parameters->descriptor = nullptr;
  *token = nullptr;
  return status;
}

int16_t FinishDescriptorWrite(HostDescriptorParameters* parameters,
                              const HostHandleProcedures* procedures, HostDescriptorToken* token) {
  // The old descriptor is dropped first, so afterwards descriptor holds only what close hands
  // back, or null when close gives nothing.
  DisposeHostOwnedHandle(procedures, parameters->descriptor);
  parameters->descriptor = nullptr;
  HostHandle written = nullptr;
  parameters->writeProcedures->close(*token, &written);
  parameters->descriptor = written;
  parameters->recordMode = 0;
  *token = nullptr;
  // The write close status is not passed on; this always returns 0.
  return 0;
}

int16_t LoadScriptedSettings(PluginInstance* instance) {
  HostFilterRecord* record = instance->hostRecord;
  FilterParameters* block = ParameterBlock(record);
  if (block == nullptr) return 0;
  // Without scripting, the block keeps its earlier dialog flag.
  uint8_t dialogFlag = block->dialogFlag;
  int16_t status = 0;
  HostDescriptorParameters* parameters = record->descriptorParameters;
  if (ScriptingAvailable(parameters)) {
    const DescriptorReadProcedures* read = parameters->readProcedures;
    HostDescriptorToken token = read->open(parameters->descriptor, kScriptingKeys);
    if (token != nullptr) {
      HostKey key = 0;
      uint32_t type = 0;
      int32_t flags = 0;
      // Keys the module does not know are skipped. Each getter's status is overwritten by the
      // close status at the end.
      while (read->getKey(token, &key, &type, &flags)) {
        if (double* field = FloatField(block, key)) {
          double value = 0.0;
          // The value is rounded to single precision before it is stored, so 0.1 is kept as about
          // 0.100000001490116.
          status = read->getFloat(token, &value);
          *field = double(float(value));
        } else if (key == kKeyMaskSource) {
          status = read->getInteger(token, &block->maskSource);
        } else if (key == kKeyKernelType) {
          status = read->getInteger(token, &block->kernelType);
        } else if (key == kKeyAutoLevels) {
          status = read->getBoolean(token, &block->autoLevels);
        }
      }
      status = FinishDescriptorRead(parameters, record->handleProcedures, &token);
      // A missing parameter counts as no error. Any other nonzero close status goes into the
      // host's result cell and is also returned.
      if (status != 0 && status != kResultMissingParameter) *instance->resultCell = status;
    }
    dialogFlag = WantsDialog(parameters) ? 1 : 0;
  }
  block->dialogFlag = dialogFlag;
  return status;
}

int16_t StoreScriptedSettings(PluginInstance* instance) {
  HostFilterRecord* record = instance->hostRecord;
  FilterParameters* block = ParameterBlock(record);
  HostDescriptorParameters* parameters = record->descriptorParameters;
  if (block == nullptr || !ScriptingAvailable(parameters)) return 0;
  const DescriptorWriteProcedures* write = parameters->writeProcedures;
  HostDescriptorToken token = write->open();
  // When the host gives no token, nothing is written and the old descriptor stays in place.
  if (token == nullptr) return 0;
  for (int i = 0; i < 13; ++i) {
    const HostKey key = kScriptingKeys[i];
    // For each of the first 13 keys, FloatField gives a non-null pointer into the block, and
    // putFloat reads the value through it.
    write->putFloat(token, key, FloatField(block, key));
  }
  write->putInteger(token, kKeyMaskSource, block->maskSource);
  write->putInteger(token, kKeyKernelType, block->kernelType);
  write->putBoolean(token, kKeyAutoLevels, block->autoLevels);
  FinishDescriptorWrite(parameters, record->handleProcedures, &token);
  return 0;
}
