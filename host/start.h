// The start selector, where the whole filter run happens, and the accessors of the host's
// rectangles in either coordinate form.
#pragma once

#include <cstdint>

struct PluginInstance;

// Rows top..bottom-1, columns left..right-1.
struct HostRect {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
};

// The current host record's filter rectangle: the 32-bit one when the host uses 32-bit
// coordinates, otherwise the 16-bit one sign-extended.
HostRect GetHostFilterRect();
// Store into the input or output area; 16-bit form: each value cut to its low 16 bits.
void SetHostInRect(const HostRect* rect);
void SetHostOutRect(const HostRect* rect);

// Releases the host buffers held in the instance: third, second, first, fourth slot.
void ReleaseInstanceBuffers(PluginInstance* instance);

// Takes the scripted settings, requests the filter rectangle's pixels (the three colour
// planes, or the grey plane alone for grey with or without transparency) and runs the
// filter on them. Results: -108 when memory runs short; -1 for a sample depth other than 8, 16 or
// 32 bits, no image planes, or missing buffers; a failing buffer request's own status.
void HandleStart(PluginInstance* instance);
