// Scripting descriptors of any shape (keys, types and values a script may send), read
// through the stand-in host into complete filter runs on a small image.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/parameters.h"
#include "host/plugin_main.h"
#include "standin_host/standin_host.h"

namespace {

using fuzzing::FuzzInput;

constexpr HostKey kKnownKeys[16] = {
    MakeHostKey("ZZZ1"), MakeHostKey("ZZZ2"), MakeHostKey("ZZZ3"), MakeHostKey("ZZZ4"),
    MakeHostKey("ZZZ5"), MakeHostKey("ZZZ6"), MakeHostKey("ZZZ7"), MakeHostKey("ZZZ8"),
    MakeHostKey("ZZZ9"), kKeyZZ10,            kKeyZZ11,            kKeyContrast,
    kKeyFeather,         kKeyAutoLevels,      kKeyMaskSource,      kKeyKernelType};

uint32_t NaturalType(HostKey key) {
  if (key == kKeyMaskSource || key == kKeyKernelType) return kDescriptorTypeInteger;
  if (key == kKeyAutoLevels) return kDescriptorTypeBoolean;
  return kDescriptorTypeFloat;
}

// Doubles a script may carry: the awkward ones by name, anything else bit for bit.
double FloatValue(FuzzInput& in) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  static const double kSpecial[] = {
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      kInf,
      -kInf,
      1e300,
      -1e300,
      3.5e38,  // beyond float: infinite once rounded to single precision
      3.4e38,
      1e-320,  // denormal, zero in single precision
      -0.0,
      0.0,
      0.5,
      1.0,
      -1.0,
      2.0,
      1e6,
      1e9,
      -1e9,
      16777217.0,
      1073741824.0,
  };
  const uint8_t pick = in.Byte();
  constexpr size_t kCount = sizeof(kSpecial) / sizeof(kSpecial[0]);
  if (pick < kCount) return kSpecial[pick];
  if (pick < 200) return double(int8_t(in.Byte())) / 8.0;  // small values of either sign
  return in.Raw<double>();
}

DescriptorEntry Entry(FuzzInput& in) {
  const uint8_t keyPick = in.Byte();
  const HostKey key = keyPick < 240 ? kKnownKeys[keyPick % 16] : in.Raw<uint32_t>();
  uint32_t type = NaturalType(key);
  switch (in.Byte() % 8) {
    case 1: type = kDescriptorTypeInteger; break;
    case 2: type = kDescriptorTypeFloat; break;
    case 3: type = kDescriptorTypeBoolean; break;
    case 4: type = in.Raw<uint32_t>(); break;  // a type no reader asks for
    default: break;
  }
  DescriptorEntry e;
  e.key = key;
  e.type = type;
  if (type == kDescriptorTypeInteger) e.integer = in.Raw<int32_t>();
  if (type == kDescriptorTypeFloat) e.number = FloatValue(in);
  if (type == kDescriptorTypeBoolean) e.boolean = in.Byte();
  return e;
}

// Samples of the small test image; floats may lie outside [0, 1] or be non-finite.
HostImage SmallImage(FuzzInput& in) {
  static const int32_t kDepths[3] = {8, 16, 32};
  const int32_t depth = kDepths[in.Range(0, 2)];
  const int32_t planes = in.Range(1, 4);
  const int32_t width = in.Range(1, 12);
  const int32_t height = in.Range(1, 12);
  HostImage image;
  image.Reset(width, height, planes, depth);
  const uint8_t seed = in.Byte();
  for (size_t i = 0; i < image.samples.size(); ++i) {
    image.samples[i] = uint8_t(i * 37u + seed * (i % 7u));
  }
  if (depth == 32 && (seed & 1) == 0) {
    // Mostly in-range floats, so the curve rather than the look-up limits is exercised.
    for (size_t i = 0; i + 4 <= image.samples.size(); i += 4) {
      const float v = float((i / 4 * 13 + seed) % 101) / 100.0f;
      std::memcpy(&image.samples[i], &v, 4);
    }
  }
  return image;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// What the sixteen settings must read after the keys have been taken in order: floats
// rounded to single precision, integers and the boolean byte as sent. A float key of
// another type leaves its field unknown (the failed get is not looked at).
struct ExpectedSettings {
  double value[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0};
  int32_t integer[2] = {1, 1};  // MASK, KERT
  uint8_t autoLevels = 0;
  bool known[16] = {true, true, true, true, true, true, true, true,
                    true, true, true, true, true, true, true, true};

  void Take(const DescriptorEntry& e) {
    for (int k = 0; k < 13; ++k) {
      if (e.key != kKnownKeys[k]) continue;
      known[k] = e.type == kDescriptorTypeFloat;
      if (known[k]) value[k] = double(float(e.number));
    }
    if (e.key == kKeyMaskSource && e.type == kDescriptorTypeInteger) integer[0] = e.integer;
    if (e.key == kKeyKernelType && e.type == kDescriptorTypeInteger) integer[1] = e.integer;
    if (e.key == kKeyAutoLevels && e.type == kDescriptorTypeBoolean) autoLevels = e.boolean;
  }
};

bool SameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(a)) == 0;
}

// The descriptor the finish selector handed back: all sixteen keys in the write order,
// with the values taken.
void CheckWritten(const std::vector<DescriptorEntry>& written, const ExpectedSettings& expected) {
  Check(written.size() == 16);
  for (int k = 0; k < 13; ++k) {
    Check(written[k].key == kKnownKeys[k] && written[k].type == kDescriptorTypeFloat);
    if (expected.known[k]) Check(SameDouble(written[k].number, expected.value[k]));
  }
  Check(written[13].key == kKeyMaskSource && written[13].integer == expected.integer[0]);
  Check(written[14].key == kKeyKernelType && written[14].integer == expected.integer[1]);
  Check(written[15].key == kKeyAutoLevels && written[15].boolean == expected.autoLevels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const HostImage image = SmallImage(in);
  HostOptions options;
  const uint8_t flags = in.Byte();
  options.handleProcedures = (flags & 1) == 0;
  options.outputRowPadding = (flags & 2) != 0 ? 8 : 0;
  const int runs = (flags & 4) != 0 ? 2 : 1;
  // A short table (7 procedures) sends the module to its own handles.
  if ((flags & 8) != 0) options.handleCount = 7;

  std::vector<DescriptorEntry> entries;
  while (!in.empty() && entries.size() < 48) entries.push_back(Entry(in));

  ExpectedSettings expected;
  for (const DescriptorEntry& e : entries) expected.Take(e);

  StandInHost host(PluginMain, image, options);
  for (int run = 0; run < runs; ++run) {
    // The second run reads back what the first one's finish selector wrote.
    if (run == 0) host.SetScriptKeys(entries);
    const StandInHost::RunOutcome outcome = host.Run();
    // Only a feather too wide for any blur kernel (the kit takes radii up to 2^26) may end
    // the run in an error, one the host is told of; every other setting succeeds.
    const FilterParameters* block = ParameterBlock(&host.record());
    Check(block != nullptr);
    const bool tooWide = float(block->feather) >= 1e7f;
    Check(outcome.result == 0 ||
          (tooWide && (outcome.result == kResultNoMemory || outcome.result == kResultAnyError)));
    Check(host.badHandleUses() == 0);
    Check(host.outputPaddingIntact());
    if (outcome.result == 0) CheckWritten(host.HeldDescriptor(), expected);
  }
  return 0;
}
