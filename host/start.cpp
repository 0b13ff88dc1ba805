#include "host/start.h"

#include <cstdint>

#include "host/parameters.h"
#include "host/plugin_main.h"
#include "host/processing.h"
#include "image/vx_image.h"

namespace {

bool UsesBigDocument(const HostFilterRecord* record) {
  return record->bigDocument != nullptr && record->bigDocument->useBig != 0;
}

// Stores into the current record's area in the form the host uses; 16-bit values keep
// their low 16 bits.
void SetHostRect(const HostRect* rect, HostRect16 HostFilterRecord::*area16,
                 HostRect32 HostBigDocumentRecord::*area32) {
  HostFilterRecord* record = CurrentHostRecord();
  if (UsesBigDocument(record)) {
    record->bigDocument->*area32 = HostRect32{rect->top, rect->left, rect->bottom, rect->right};
  } else {
    record->*area16 = HostRect16{int16_t(rect->top), int16_t(rect->left),
                                 int16_t(rect->bottom), int16_t(rect->right)};
  }
}

// Depth code of the host's sample size, or -1 when the processing entry has none for it.
int32_t DepthCode(int32_t bitsPerSample) {
  switch (bitsPerSample) {
    case 8: return 0;
    case 16: return 1;
    case 32: return 2;
    default: return -1;
  }
}

FilterSettings SettingsFromBlock(const FilterParameters& block) {
  FilterSettings settings{};
  for (int i = 0; i < 11; ++i) settings.curve[i] = float(block.curve[i]);
  settings.contrast = float(block.contrast);
  settings.feather = float(block.feather);
  settings.autoLevels = block.autoLevels != 0;
  settings.maskSource = block.maskSource;
  settings.kernelType = block.kernelType;
  return settings;
}

// Requests the rectangle's pixels and runs the filter on them.
void RunFilter(PluginInstance* instance, HostFilterRecord* record, int32_t depthCode) {
  const HostRect rect = GetHostFilterRect();
  // Extents that do not fit 32 bits are a host fault, not a size to allocate.
  const int64_t width = int64_t(rect.right) - rect.left;
  const int64_t height = int64_t(rect.bottom) - rect.top;
  if (width != int32_t(width) || height != int32_t(height)) {
    *instance->resultCell = kResultAnyError;
    return;
  }
  SetHostInRect(&rect);
  SetHostOutRect(&rect);
  // Grey with transparency (two planes): only the grey plane is requested, so the mask is
  // the grey plane's whatever the mask source, and the transfer reads its usual layout.
  const int16_t planes = record->planes >= 3 ? int16_t(3) : int16_t(1);
  record->inLoPlane = 0;
  record->inHiPlane = int16_t(planes - 1);
  record->outLoPlane = 4;
  record->outHiPlane = 4;
  const int16_t status = record->requestHostBuffers();
  // A host that could not deliver (out of memory, cancelled) leaves no buffers to run on.
  if (status != 0) {
    *instance->resultCell = status;
    return;
  }
  HostImageDesc desc{};
  desc.inputPixels = record->inData;
  desc.outputPixels = record->outData;
  desc.planes = planes;
  desc.inputStep = record->inRowBytes;
  desc.outputStep = record->outRowBytes;
  desc.width = int32_t(width);
  desc.height = int32_t(height);
  desc.depthCode = depthCode;
  const bool hasPixels = desc.width > 0 && desc.height > 0;
  if (hasPixels && (desc.inputPixels == nullptr || desc.outputPixels == nullptr)) {
    *instance->resultCell = kResultAnyError;
    return;
  }
  // The block was there before the request; a host that purged it meanwhile gets what a
  // missing block gets.
  const FilterParameters* block = ParameterBlock(record);
  if (block == nullptr) {
    *instance->resultCell = kResultNoMemory;
    return;
  }
  const FilterSettings settings = SettingsFromBlock(*block);
  ProcessImage(&desc, &settings);
}

}  // namespace

HostRect GetHostFilterRect() {
  const HostFilterRecord* record = CurrentHostRecord();
  if (UsesBigDocument(record)) {
    const HostRect32& r = record->bigDocument->filterRect;
    return HostRect{r.top, r.left, r.bottom, r.right};
  }
  const HostRect16& r = record->filterRect;
  return HostRect{r.top, r.left, r.bottom, r.right};
}

void SetHostInRect(const HostRect* rect) {
  SetHostRect(rect, &HostFilterRecord::inRect, &HostBigDocumentRecord::inRect);
}

void SetHostOutRect(const HostRect* rect) {
  SetHostRect(rect, &HostFilterRecord::outRect, &HostBigDocumentRecord::outRect);
}

void ReleaseInstanceBuffers(PluginInstance* instance) {
  static const int kReleaseOrder[4] = {2, 1, 0, 3};
  for (int slot : kReleaseOrder) {
    if (instance->bufferSlots[slot] != nullptr) {
      instance->bufferSuite->releaseBuffer(&instance->bufferSlots[slot]);
      instance->bufferSlots[slot] = nullptr;
    }
  }
}

void HandleStart(PluginInstance* instance) {
  HostFilterRecord* record = CurrentHostRecord();
  EnsureParameters(instance);
  LoadScriptedSettings(instance);
  instance->documentRecord = record->documentInfo;
  ReleaseInstanceBuffers(instance);
  if (*instance->resultCell != 0) return;
  // Sample sizes without a depth code, or an image without planes, would hand the
  // processing entry buffers it cannot read: fail before anything is requested.
  const int32_t depthCode = DepthCode(record->depth);
  if (depthCode < 0 || record->planes < 1) {
    *instance->resultCell = kResultAnyError;
    return;
  }
  try {
    RunFilter(instance, record, depthCode);
  } catch (const NO_MEMORY_ERROR&) {
    *instance->resultCell = kResultNoMemory;
  }
}
