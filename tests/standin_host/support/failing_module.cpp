// A plug-in module that fails every selector with "no memory", for the host program's
// error path.
#include "host/host_api.h"

TESSARIN_EXPORT void PluginMain(int16_t selector, void*, intptr_t*, int16_t* result) {
  if (selector != kSelectorAbout) *result = kResultNoMemory;
}
