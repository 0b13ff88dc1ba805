// The mask source: the per-pixel quantity a tonal mask starts from, computed strip by
// strip as DoMP's routine.
#pragma once

#include <cstdint>

#include "image/vx_image.h"

// What the mask starts from; R, G, B are source planes 0, 1, 2.
enum MaskSource : int32_t {
  FirstChannel = 0,   // R
  Luma = 1,           // Y = 0.25 R + 0.5 G + 0.25 B
  ChromaEnergy = 2,   // min(4 (Cg^2 + Co^2), 1)
  ChromaGreen = 3,    // Cg + 0.5, Cg = -0.25 R + 0.5 G - 0.25 B
  ChromaOrange = 4,   // Co + 0.5, Co = 0.5 R - 0.5 B
  LabLightness = 5,   // L* / 100
  LabA = 6,           // (a* + 87) / 186
  LabB = 7,           // (b* + 108) / 203
  RedChannel = 8,     // R
  GreenChannel = 9,   // G
  BlueChannel = 10,   // B
  WeightedRms = 11,   // sqrt((2 R^2 + 3 G^2 + B^2) / 6)
};

// Rows Y, Cg, Co of the YCoCg-style twist, in the colour-twist layout (no offsets).
extern const float RgbToYCoCgTwist[3][4];

// DoMP's context for ComputeMaskSourceRegion; shared read-only by the workers.
struct MaskSourceContext {
  int32_t maskSource;
};

// Writes the mask source of every pixel of `source` into plane 0 of `mask` (one plane, the
// source's size). A one-plane source is copied whatever the mode. A two-plane source
// (grey and transparency) has no third plane: GreenChannel copies plane 1, every other
// mode copies plane 0. A mode outside 0..11 writes nothing. Temporaries are strip-sized
// and released on every path; throws NO_MEMORY_ERROR when one cannot be had.
// Refused before anything is written (IppStatus): a mask without planes, an empty source,
// a source smaller than the mask or a negative size (kStsSizeErr), a null context
// (kStsNullPtrErr). A larger source is read in its top-left region; a mask that shares
// pixels with the source gets the out-of-place result.
void ComputeMaskSourceRegion(VxImage& source, VxImage& mask, void* context);
