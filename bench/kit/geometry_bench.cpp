// Copy and transpose of a 6000 x 4000 float plane beside a plain memcpy of the same bytes.
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "kit/kit.h"

namespace {

// Owns a source plane, a destination of the same size and a transposed plane; the source holds x ^
// y, so a transpose gives a result distinct from a copy.
struct Planes {
  int w = bench::BigWidth(), h = bench::BigHeight();
  int srcStep = 0, dstStep = 0, tStep = 0;
  float* src = AllocateAlignedPlane32f(w, h, &srcStep);
  float* dst = AllocateAlignedPlane32f(w, h, &dstStep);
  // Width and height swapped, since it receives the transpose.
  float* t = AllocateAlignedPlane32f(h, w, &tStep);
  Planes() {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src[size_t(y) * (srcStep / 4) + x] = float(x ^ y);
  }
  ~Planes() {
    FreeAlignedPlane(src);
    FreeAlignedPlane(dst);
    FreeAlignedPlane(t);
  }
  // Uses the padded row step, so the byte count includes each row's padding; memcpy copies that
  // whole block.
  int64_t Bytes() const { return int64_t(srcStep) * h; }
};

void BM_Memcpy(benchmark::State& state) {
  Planes p;
  for (auto _ : state) {
    std::memcpy(p.dst, p.src, size_t(p.Bytes()));
    benchmark::ClobberMemory();
  }
  // Read plus write: twice the plane's bytes per iteration.
  state.SetBytesProcessed(state.iterations() * p.Bytes() * 2);
}
BENCHMARK(BM_Memcpy)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CopyPlane32f(benchmark::State& state) {
  Planes p;
  for (auto _ : state) {
    CopyPlane32f(p.src, p.srcStep, p.dst, p.dstStep, ImageSize{p.w, p.h});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * p.Bytes() * 2);
}
BENCHMARK(BM_CopyPlane32f)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TransposePlane32f(benchmark::State& state) {
  Planes p;
  for (auto _ : state) {
    // The size passed is the source's w x h; the output is h x w in t.
    TransposePlane32f(p.src, p.srcStep, p.t, p.tStep, ImageSize{p.w, p.h});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * p.Bytes() * 2);
}
BENCHMARK(BM_TransposePlane32f)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
