// Bilinear resize of a 6000 x 4000 float plane to half size, and of a quarter-size plane
// back up to 6000 x 4000 (the two resizes of the scaled blur), beside a copy of the large
// plane as the memory floor. Args: threads (0 = all).

#include <algorithm>
#include <vector>

#include "bench/bench_support.h"
#include "kit/kit.h"

namespace {


// Resizes a from-size plane to a to-size plane; bytes counted on the large side.
void RunResize(benchmark::State& state, ImageSize from, ImageSize to) {
  bench::ThreadCount threads(state, 0);
  int srcStep = 0, dstStep = 0;
  float* src = AllocateAlignedPlane32f(from.width, from.height, &srcStep);
  float* dst = AllocateAlignedPlane32f(to.width, to.height, &dstStep);
  for (int y = 0; y < from.height; ++y)
    for (int x = 0; x < from.width; ++x) src[size_t(y) * (srcStep / 4) + x] = float((x ^ y) & 255);
  int stateSize = 0, initSize = 0, bufferSize = 0;
  GetResizeSpecSize32f(from, to, kInterpLinear, 0, &stateSize, &initSize);
  void* resizer = AllocateAlignedBytes(stateSize);
  InitLinearResize32f(from, to, resizer);
  GetResizeBufferSize32f(resizer, to, 1, &bufferSize);
  void* buffer = AllocateAlignedBytes(bufferSize);
  for (auto _ : state) {
    ResizeLinearPlane32f(src, srcStep, dst, dstStep, ImagePoint{0, 0}, to, kBorderReplicate,
                         nullptr, resizer, buffer);
    benchmark::ClobberMemory();
  }
  const int64_t big = std::max(int64_t(from.width) * from.height, int64_t(to.width) * to.height);
  state.SetBytesProcessed(state.iterations() * big * 4);
  FreeAlignedBytes(resizer);
  FreeAlignedBytes(buffer);
  FreeAlignedPlane(src);
  FreeAlignedPlane(dst);
}

void BM_ResizeLinearHalve(benchmark::State& state) {
  const int w = bench::BigWidth(), h = bench::BigHeight();
  RunResize(state, ImageSize{w, h}, ImageSize{w / 2, h / 2});
}
BENCHMARK(BM_ResizeLinearHalve)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ResizeLinearUpFour(benchmark::State& state) {
  const int w = bench::BigWidth(), h = bench::BigHeight();
  RunResize(state, ImageSize{w / 4, h / 4}, ImageSize{w, h});
}
BENCHMARK(BM_ResizeLinearUpFour)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ResizeCopyFloor(benchmark::State& state) {
  bench::ThreadCount threads(state, 0);
  const int w = bench::BigWidth(), h = bench::BigHeight();
  int srcStep = 0, dstStep = 0;
  float* src = AllocateAlignedPlane32f(w, h, &srcStep);
  float* dst = AllocateAlignedPlane32f(w, h, &dstStep);
  for (auto _ : state) {
    CopyPlane32f(src, srcStep, dst, dstStep, ImageSize{w, h});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(w) * h * 4);
  FreeAlignedPlane(src);
  FreeAlignedPlane(dst);
}
BENCHMARK(BM_ResizeCopyFloor)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
