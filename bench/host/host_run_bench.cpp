// A whole filter run through the host layer (PluginMain's selectors on the stand-in host's
// buffers) against ProcessImage on the same buffers: the layer should add nothing
// measurable. Run with --benchmark_filter=HostRun.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/bench_support.h"
#include "host/parameters.h"
#include "host/plugin_main.h"
#include "host/processing.h"
#include "standin_host/standin_host.h"

namespace {

// A 16-bit RGB image with ramps in every plane.
HostImage RampImage16(int width, int height) {
  HostImage image;
  image.Reset(width, height, 3, 16);
  uint16_t* s = reinterpret_cast<uint16_t*>(image.samples.data());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint16_t* p = s + (size_t(y) * width + x) * 3;
      p[0] = uint16_t(32768u * uint32_t(x) / uint32_t(width));
      p[1] = uint16_t(32768u * uint32_t(y) / uint32_t(height));
      p[2] = uint16_t((p[0] + p[1]) / 2);
    }
  }
  return image;
}

std::vector<DescriptorEntry> RampKeys() {
  std::vector<DescriptorEntry> keys;
  for (int i = 0; i < 9; ++i) keys.push_back(DescriptorEntry::Float(kKeyZZZ1 + i, i / 10.0));
  keys.push_back(DescriptorEntry::Float(kKeyZZ10, 0.9));
  keys.push_back(DescriptorEntry::Float(kKeyZZ11, 1.0));
  keys.push_back(DescriptorEntry::Float(kKeyFeather, 2.0));
  return keys;
}

FilterSettings RampSettings() {
  FilterSettings s{};
  for (int i = 0; i < 11; ++i) s.curve[i] = float(i / 10.0);
  s.feather = 2.0f;
  s.maskSource = 1;
  s.kernelType = 1;
  return s;
}

// A whole scripted run through PluginMain: prepare, start, continue and finish, with the
// descriptor handed over and written back. The host hands over the same buffers every
// time, so only the module's work is timed.
void BM_HostRun_PluginMain(benchmark::State& state) {
  const int width = bench::BigWidth(), height = bench::BigHeight();
  HostOptions options;
  options.keepBuffers = true;
  StandInHost host(PluginMain, RampImage16(width, height), options);
  // A first run outside the timing, so the host has made and filled its buffers, as for
  // ProcessImage below.
  if (host.Call(kSelectorParameters) != 0 || host.Call(kSelectorStart) != 0) {
    state.SkipWithError("set-up run failed");
  }
  intptr_t slot = host.dataSlot();
  for (auto _ : state) {
    host.SetScriptKeys(RampKeys());
    for (int16_t selector : {kSelectorPrepare, kSelectorStart, kSelectorContinue,
                             kSelectorFinish}) {
      int16_t result = 0;
      PluginMain(selector, &host.record(), &slot, &result);
      if (result != 0) state.SkipWithError("a selector failed");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 8);
}

// ProcessImage alone on the host's own buffers.
void BM_HostRun_ProcessImage(benchmark::State& state) {
  const int width = bench::BigWidth(), height = bench::BigHeight();
  HostOptions options;
  options.keepBuffers = true;
  StandInHost host(PluginMain, RampImage16(width, height), options);
  if (host.Call(kSelectorParameters) != 0 || host.Call(kSelectorStart) != 0) {
    state.SkipWithError("set-up run failed");
  }
  const HostFilterRecord& record = host.record();
  const FilterSettings settings = RampSettings();
  for (auto _ : state) {
    HostImageDesc desc{record.inData, record.outData, 3, record.inRowBytes,
                       record.outRowBytes, width, height, 1};
    ProcessImage(&desc, &settings);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 8);
}

// Both in one process, so the ratio is taken under the same conditions; run with
// --benchmark_repetitions and --benchmark_enable_random_interleaving=true to alternate them.
BENCHMARK(BM_HostRun_ProcessImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostRun_PluginMain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
