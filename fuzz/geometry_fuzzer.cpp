// Host geometry a host may legally send: images of 1 x 1 up to a few hundred pixels a
// side, 1 to 5 planes, 8-, 16- and 32-bit samples with any bits, a filter rectangle inside
// the image in either coordinate form, padded row steps, with and without the host's
// handle procedures. Every such run must succeed and write into the filter rectangle the
// mask that the processing entry computes for the same pixels packed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/parameters.h"
#include "host/plugin_main.h"
#include "host/processing.h"
#include "image/vx_image.h"
#include "standin_host/standin_host.h"

namespace {

using fuzzing::FuzzInput;

constexpr int32_t kMaxSide = 300;
constexpr int32_t kSmallSide = 40;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Settings a script could give: tone curves, feathers and sources that matter to geometry;
// in one input of two with the top bit set, a feather, contrast and curve of any bits.
std::vector<DescriptorEntry> Settings(FuzzInput& in, FilterSettings* settings) {
  static const float kFeathers[8] = {0.0f, 0.01f, 0.5f, 1.0f, 2.5f, 7.0f, 40.0f, -1.0f};
  const uint8_t pick = in.Byte();
  const bool wild = (pick & 128) != 0;
  settings->feather = wild ? in.Raw<float>() : kFeathers[pick & 7];
  settings->maskSource = in.Range(0, 11);
  settings->kernelType = (pick & 8) != 0 ? 1 : 0;
  settings->autoLevels = (pick & 16) != 0;
  settings->contrast = wild ? in.Raw<float>() : (pick & 32) != 0 ? 20.0f : 0.0f;
  const bool falling = (pick & 64) != 0;
  std::vector<DescriptorEntry> entries;
  for (int k = 0; k < 11; ++k) {
    settings->curve[k] = wild ? in.Raw<float>() : float(falling ? 10 - k : k) / 10.0f;
    const HostKey key = k < 9 ? MakeHostKey("ZZZ1") + HostKey(k) : k == 9 ? kKeyZZ10 : kKeyZZ11;
    entries.push_back(DescriptorEntry::Float(key, settings->curve[k]));
  }
  entries.push_back(DescriptorEntry::Float(kKeyContrast, settings->contrast));
  entries.push_back(DescriptorEntry::Float(kKeyFeather, settings->feather));
  entries.push_back(DescriptorEntry::Boolean(kKeyAutoLevels, settings->autoLevels ? 1 : 0));
  entries.push_back(DescriptorEntry::Integer(kKeyMaskSource, settings->maskSource));
  entries.push_back(DescriptorEntry::Integer(kKeyKernelType, settings->kernelType));
  return entries;
}

// The mask of `rect` computed by the processing entry on packed copies of its pixels.
std::vector<uint8_t> PackedMask(const HostImage& image, const HostRect32& rect,
                                const FilterSettings& settings) {
  const int32_t planes = std::min(image.planes, 3);
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  const size_t sampleBytes = size_t(image.SampleBytes());
  const size_t pixelBytes = size_t(planes) * sampleBytes;
  std::vector<uint8_t> input(size_t(width) * size_t(height) * pixelBytes);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* src = image.samples.data() + size_t(rect.top + y) * image.RowBytes() +
                           size_t(rect.left + x) * size_t(image.planes) * sampleBytes;
      std::memcpy(&input[(size_t(y) * size_t(width) + size_t(x)) * pixelBytes], src, pixelBytes);
    }
  }
  std::vector<uint8_t> output(size_t(width) * size_t(height) * sampleBytes);
  HostImageDesc desc{input.data(),
                     output.data(),
                     planes,
                     int32_t(size_t(width) * pixelBytes),
                     int32_t(size_t(width) * sampleBytes),
                     width,
                     height,
                     image.depth == 8 ? 0 : image.depth == 16 ? 1 : 2};
  ProcessImage(&desc, &settings);
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  static const int32_t kDepths[3] = {8, 16, 32};
  HostImage image;
  const int32_t depth = kDepths[in.Range(0, 2)];
  const int32_t planes = in.Range(1, 5);
  // Mostly small images, so that many runs fit the time; one in four up to the largest,
  // where the row count crosses into four bands and tiles.
  const bool large = in.Byte() >= 192;
  const int32_t width = in.Range(1, large ? kMaxSide : kSmallSide);
  const int32_t height = in.Range(1, large ? kMaxSide : kSmallSide);
  image.Reset(width, height, planes, depth);

  // A non-empty filter rectangle inside the image.
  HostRect32 rect;
  rect.top = in.Range(0, height - 1);
  rect.left = in.Range(0, width - 1);
  rect.bottom = in.Range(rect.top + 1, height);
  rect.right = in.Range(rect.left + 1, width);

  const uint8_t flags = in.Byte();
  HostOptions options;
  options.handleProcedures = (flags & 1) == 0;
  options.bigDocument = (flags & 2) != 0;
  options.bigDocumentRecord = options.bigDocument || (flags & 4) != 0;
  options.keepBuffers = (flags & 8) != 0;
  // A table the module must not trust (version 2) sends it to its own handles.
  if ((flags & 16) != 0) options.handleVersion = 2;
  const int32_t sampleBytes = image.SampleBytes();
  options.inputRowPadding = sampleBytes * in.Range(0, 19);
  options.outputRowPadding = sampleBytes * in.Range(0, 19);

  FilterSettings settings{};
  const std::vector<DescriptorEntry> entries = Settings(in, &settings);

  // The pixels: the rest of the input, repeated; a float sample may be any 32 bits.
  if (!in.empty()) {
    const size_t rest = in.remaining();
    std::vector<uint8_t> tail(rest);
    for (uint8_t& b : tail) b = in.Byte();
    for (size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = tail[i % rest];
  }

  // The packed run's outcome is the host run's: its mask, or the error it raises.
  std::vector<uint8_t> expected;
  int16_t expectedResult = 0;
  try {
    expected = PackedMask(image, rect, settings);
  } catch (const NO_MEMORY_ERROR&) {
    expectedResult = kResultNoMemory;
  } catch (...) {
    expectedResult = kResultAnyError;
  }
  // Only a feather beyond any blur kernel (the kit takes radii up to 2^26) may fail.
  Check(expectedResult == 0 || settings.feather >= 1e7f);

  StandInHost host(PluginMain, image, options);
  host.SetFilterRect(rect);
  host.SetScriptKeys(entries);
  const StandInHost::RunOutcome outcome = host.Run();
  Check(outcome.result == expectedResult);
  Check(host.badHandleUses() == 0);
  Check(host.outputPaddingIntact());
  if (expectedResult != 0) return 0;

  // The rectangle holds the packed run's mask, byte for byte.
  const HostImage& out = host.output();
  const size_t rectRow = size_t(rect.right - rect.left) * size_t(sampleBytes);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* row = out.samples.data() + size_t(y) * out.RowBytes() +
                         size_t(rect.left) * size_t(sampleBytes);
    Check(std::memcmp(row, expected.data() + size_t(y - rect.top) * rectRow, rectRow) == 0);
  }
  return 0;
}
