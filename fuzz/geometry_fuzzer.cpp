// Host geometry a host may legally send: images of 1 x 1 up to 300 pixels a side (a few
// thousand pixels in all), 1 to 5 planes, 8-, 16- and 32-bit samples with any bits, a
// filter rectangle inside the image in either coordinate form, padded row steps, with and
// without the host's handle procedures. Every such run must succeed and write into the
// filter rectangle the mask that the processing entry computes for the same pixels packed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/filter_case.h"
#include "fuzz/fuzz_input.h"
#include "host/parameters.h"
#include "host/plugin_main.h"
#include "standin_host/standin_host.h"

namespace {

using fuzzing::Check;
using fuzzing::FuzzInput;

constexpr int32_t kMaxSide = 300;
constexpr int32_t kSmallSide = 40;
// A tall image keeps its rows (four bands and tiles start at 200) and loses columns, so
// that a case costs little more than a small one and a minute runs thousands.
constexpr int32_t kMaxPixels = 6000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  static const int32_t kDepths[3] = {8, 16, 32};
  HostImage image;
  const int32_t depth = kDepths[in.Range(0, 2)];
  const int32_t planes = in.Range(1, 5);
  // Mostly small images; one in four up to the largest side.
  const bool large = in.Byte() >= 192;
  int32_t width = in.Range(1, large ? kMaxSide : kSmallSide);
  const int32_t height = in.Range(1, large ? kMaxSide : kSmallSide);
  width = std::min(width, std::max(1, kMaxPixels / height));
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
  const std::vector<DescriptorEntry> entries = fuzzing::ScriptSettings(in, &settings);
  fuzzing::FillSamples(in, &image);

  // The packed run's outcome is the host run's: its mask, or the error it raises.
  const fuzzing::PackedRun expected =
      fuzzing::PackedMask(image, rect, 0, std::min(planes, 3), settings);
  // Only a feather beyond any blur kernel (the kit takes radii up to 2^26) may fail.
  Check(expected.result == 0 || settings.feather >= 1e7f, "a packed run failed");

  StandInHost host(PluginMain, image, options);
  host.SetFilterRect(rect);
  host.SetScriptKeys(entries);
  const StandInHost::RunOutcome outcome = host.Run();
  Check(outcome.result == expected.result, "the host run's result is not the packed run's");
  Check(host.badHandleUses() == 0, "a handle the host never made was used");
  Check(host.outputPaddingIntact(), "a write past the width of an output row");
  if (expected.result != 0) return 0;

  // The rectangle holds the packed run's mask, byte for byte.
  const HostImage& out = host.output();
  const size_t rectRow = size_t(rect.right - rect.left) * size_t(sampleBytes);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* row = out.samples.data() + size_t(y) * out.RowBytes() +
                         size_t(rect.left) * size_t(sampleBytes);
    Check(std::memcmp(row, expected.mask.data() + size_t(y - rect.top) * rectRow, rectRow) == 0,
          "the rectangle does not hold the packed run's mask");
  }
  return 0;
}
