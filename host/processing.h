// The processing entry: one filter run on two pixel buffers in memory, without the host.
#pragma once

#include <cstdint>

// The buffers of one run. The caller owns the record and both buffers.
struct HostImageDesc {
  // First sample of the input: `height` rows of `width` pixels of `planes` interleaved
  // samples of the type `depthCode` names, rows `inputStep` bytes apart.
  const void* inputPixels;
  // First sample of the output: `height` rows of `width` single samples, `outputStep` apart.
  void* outputPixels;
  int32_t planes;
  int32_t inputStep;
  int32_t outputStep;
  int32_t width;
  int32_t height;
  // 0 = 8-bit unsigned, 1 = 16-bit unsigned with full scale 32768, 2 = 32-bit float.
  int32_t depthCode;
};

// The filter's settings for one run, in single precision.
struct FilterSettings {
  bool autoLevels;
  int32_t maskSource;
  int32_t kernelType;
  float curve[11];
  float contrast;
  float feather;
};

// Reads the input into a planar float source, computes its tonal mask and writes the mask
// into the output buffer. The run's thread team is formed first, before any image, with no
// more threads than the address space holds (run_team.h). Clamps desc->planes to at most 3 (stored back). A maskSource
// outside 0..11 runs as Luma; two planes (grey and transparency) give the grey plane's mask
// whatever the source. Throws std::invalid_argument, before anything is allocated or
// read, for a depthCode other than 0..2 or fewer than one plane, and before anything is read
// for a missing buffer or a row step of 0 or less; NO_MEMORY_ERROR (also for a width or
// height of 0 or less), IppStatus or std::bad_alloc; the images it made are released first.
void ProcessImage(HostImageDesc* desc, const FilterSettings* settings);
