// What the host harnesses share: the settings a script may send, pixels taken from the
// input, and the oracle a host run is held to, the processing entry's outcome on packed
// copies of the pixels the host handed over.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/fuzz_input.h"
#include "host/parameters.h"
#include "host/processing.h"
#include "image/vx_image.h"
#include "standin_host/standin_host.h"

namespace fuzzing {

// A feather of any bits, except that one wider than 64 pixels, up to the widest kernel the
// kit builds (2^24), comes down to 64..127 keeping its low bits: a kernel reaching 256 to 508
// pixels each way, as far as the largest images here, in at most a thousand taps. The kit
// filters every tap however far a kernel reaches past the image, so the few inputs with
// wider ones would cost more than all the others together. NaN, infinities, negative, tiny
// and kernel-refusing widths stay as they are.
inline float AnyFeather(FuzzInput& in) {
  const uint32_t bits = in.Raw<uint32_t>();
  float feather;
  std::memcpy(&feather, &bits, sizeof(feather));
  if (feather > 64.0f && feather <= 16777216.0f) feather = 64.0f + float(bits & 63u);
  return feather;
}

// Settings a script could give: tone curves, feathers and sources that matter to geometry;
// in one input of two with the top bit set, a feather, contrast and curve of any bits.
inline std::vector<DescriptorEntry> ScriptSettings(FuzzInput& in, FilterSettings* settings) {
  static const float kFeathers[8] = {0.0f, 0.01f, 0.5f, 1.0f, 2.5f, 7.0f, 40.0f, -1.0f};
  const uint8_t pick = in.Byte();
  const bool wild = (pick & 128) != 0;
  settings->feather = wild ? AnyFeather(in) : kFeathers[pick & 7];
  settings->maskSource = in.Range(0, 11);
  settings->kernelType = (pick & 8) != 0 ? 1 : 0;
  settings->autoLevels = (pick & 16) != 0;
  settings->contrast = wild ? in.Raw<float>() : (pick & 32) != 0 ? 20.0f : 0.0f;
  const bool falling = (pick & 64) != 0;
  std::vector<DescriptorEntry> entries;
  for (int k = 0; k < 11; ++k) {
    settings->curve[k] = wild ? in.Raw<float>() : float(falling ? 10 - k : k) / 10.0f;
    const HostKey key = k < 9 ? kKeyZZZ1 + HostKey(k) : k == 9 ? kKeyZZ10 : kKeyZZ11;
    entries.push_back(DescriptorEntry::Float(key, settings->curve[k]));
  }
  entries.push_back(DescriptorEntry::Float(kKeyContrast, settings->contrast));
  entries.push_back(DescriptorEntry::Float(kKeyFeather, settings->feather));
  entries.push_back(DescriptorEntry::Boolean(kKeyAutoLevels, settings->autoLevels ? 1 : 0));
  entries.push_back(DescriptorEntry::Integer(kKeyMaskSource, settings->maskSource));
  entries.push_back(DescriptorEntry::Integer(kKeyKernelType, settings->kernelType));
  return entries;
}

// The image's samples: the rest of the input, repeated; a float sample may be any 32 bits.
// An input with nothing left leaves the zeros.
inline void FillSamples(FuzzInput& in, HostImage* image) {
  if (in.empty()) return;
  const size_t rest = in.remaining();
  std::vector<uint8_t> tail(rest);
  for (uint8_t& b : tail) b = in.Byte();
  for (size_t i = 0; i < image->samples.size(); ++i) image->samples[i] = tail[i % rest];
}

// The result a host run must report for the pixels, and the mask when that is 0.
struct PackedRun {
  int16_t result = 0;
  std::vector<uint8_t> mask;  // rows of the rectangle's width, packed
};

// The processing entry on packed copies of planes lo .. lo + count - 1 of `rect`, which
// lies inside the image: its mask, or the error a host run turns its failure into.
inline PackedRun PackedMask(const HostImage& image, const HostRect32& rect, int32_t lo,
                            int32_t count, const FilterSettings& settings) {
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  const size_t sampleBytes = size_t(image.SampleBytes());
  const size_t pixelBytes = size_t(count) * sampleBytes;
  std::vector<uint8_t> input(size_t(width) * size_t(height) * pixelBytes);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* src = image.samples.data() + size_t(rect.top + y) * image.RowBytes() +
                           (size_t(rect.left + x) * size_t(image.planes) + size_t(lo)) *
                               sampleBytes;
      std::memcpy(&input[(size_t(y) * size_t(width) + size_t(x)) * pixelBytes], src, pixelBytes);
    }
  }
  PackedRun run;
  run.mask.resize(size_t(width) * size_t(height) * sampleBytes);
  HostImageDesc desc{input.data(),
                     run.mask.data(),
                     count,
                     int32_t(size_t(width) * pixelBytes),
                     int32_t(size_t(width) * sampleBytes),
                     width,
                     height,
                     image.depth == 8 ? 0 : image.depth == 16 ? 1 : 2};
  try {
    ProcessImage(&desc, &settings);
  } catch (const NO_MEMORY_ERROR&) {
    run.result = kResultNoMemory;
  } catch (...) {
    run.result = kResultAnyError;
  }
  if (run.result != 0) run.mask.clear();
  return run;
}

}  // namespace fuzzing
