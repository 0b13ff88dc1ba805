// The tone-mask pipeline on a 6000 x 4000 three-plane source: the whole call per mask source
// and feather, each stage on its own, and a plain copy of the mask's bytes as the floor.
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "engine/curve_basis.h"
#include "engine/mask_sources.h"
#include "engine/strip_driver.h"
#include "engine/tone_mask.h"

namespace {

const float kSCurve[11] = {0, 0.02f, 0.06f, 0.14f, 0.3f, 0.5f, 0.7f, 0.86f, 0.94f, 0.98f, 1};

struct Images {
  int w = bench::BigWidth(), h = bench::BigHeight();
  VxImage source{w, h, 3};
  VxImage mask{w, h, 1};
  Images() {
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < h; ++y) {
        float* row = source.data[p] + size_t(y) * (source.steps[0] / 4);
        // Each plane gets a sawtooth of period 1000, offset per plane so the planes differ; for x
        // = 10, y = 0, p = 1 it is (30 + 101) % 1000 / 999, about 0.131.
        for (int x = 0; x < w; ++x) row[x] = float((x * 3 + y * 5 + p * 101) % 1000) / 999.0f;
      }
    MaskSourceContext ctx{Luma};
    // The mask is filled once from the luma source, outside any timing, so stage benchmarks that
    // work on it in place start from a real mask.
    DoMP(source, mask, ComputeMaskSourceRegion, &ctx);
  }
  // Step times height, so row padding is counted, matching the bytes the copy floor moves.
  int64_t MaskBytes() const { return int64_t(mask.steps[0]) * h; }
};

void BM_ToneMaskMemcpyFloor(benchmark::State& state) {
  Images img;
  std::vector<float> dst(size_t(img.MaskBytes() / 4));
  for (auto _ : state) {
    std::memcpy(dst.data(), img.mask.data[0], size_t(img.MaskBytes()));
    benchmark::ClobberMemory();
  }
  // Each byte is read once and written once, hence the factor 2.
  state.SetBytesProcessed(state.iterations() * img.MaskBytes() * 2);
}
BENCHMARK(BM_ToneMaskMemcpyFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// Whole call: args mask source, feather.
void BM_ComputeToneMask(benchmark::State& state) {
  Images img;
  // The mask source comes from the first argument and the feather from the second; items are
  // pixels, since the stages touch different byte counts.
  ToneMaskJob job{&img.source, &img.mask, kSCurve, 0.0f, float(state.range(1)),
                  int32_t(state.range(0)), false, 1};
  for (auto _ : state) {
    ComputeToneMask(job);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(img.w) * img.h);
}
BENCHMARK(BM_ComputeToneMask)
    ->ArgNames({"source", "feather"})
    ->ArgsProduct({{Luma, LabLightness, WeightedRms}, {0, 4, 10}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The tone curve as the pipeline builds it: basis product, clamp and contrast.
void BM_StageCurve(benchmark::State& state) {
  VxImage basis(const_cast<float*>(&LinearCurveBasis.entries[0][0]),
                ImageSize{kCurveBasisColumns, kCurveBasisRows}, 1);
  for (auto _ : state) {
    // The curve image is made inside the loop, so its allocation is part of the timed cost.
    VxImage curve(kCurveBasisRows, 1, 1);
    MatrixTimesVector32f(basis.data[0], basis.steps[0], 4, kCurveBasisColumns, kCurveBasisRows,
                         kSCurve, 4, kCurveBasisColumns, curve.data[0], 4);
    curve.Clamp(1.0f);
    curve.SigmoidContrast(0.7f);
    // Reading entry 512 needs more than 512 curve rows; DoNotOptimize keeps the product from being
    // dropped.
    benchmark::DoNotOptimize(curve.data[0][512]);
  }
}
BENCHMARK(BM_StageCurve)->Unit(benchmark::kMicrosecond);

// The fill as the pipeline runs it (args: mask source, reuse of the strip temporaries'
// blocks on or off).
void BM_StageFill(benchmark::State& state) {
  Images img;
  MaskSourceContext ctx{int32_t(state.range(0))};
  const bool reuse = state.range(1) != 0;
  for (auto _ : state) {
    // The reuse scope opens and closes within each iteration, so its cost is timed with every
    // fill.
    if (reuse) KitBeginBlockReuse();
    DoMP(img.source, img.mask, ComputeMaskSourceRegion, &ctx);
    if (reuse) KitEndBlockReuse();
    benchmark::ClobberMemory();
  }
  // Factor 4: three source planes read and the mask written.
  state.SetBytesProcessed(state.iterations() * img.MaskBytes() * 4);
}
BENCHMARK(BM_StageFill)
    ->ArgNames({"source", "reuse"})
    ->ArgsProduct({{Luma, LabLightness, WeightedRms}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_StageStretch(benchmark::State& state) {
  Images img;
  for (auto _ : state) {
    const float lo = img.mask.GetMin();
    const float hi = img.mask.GetMax();
    img.mask.StretchRange(lo, hi);
    benchmark::ClobberMemory();
  }
  // Factor 4: two scans for the minimum and maximum, then one read and one write for the stretch.
  state.SetBytesProcessed(state.iterations() * img.MaskBytes() * 4);
}
BENCHMARK(BM_StageStretch)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StageLookUp(benchmark::State& state) {
  Images img;
  std::vector<float> table(1024);
  // An identity ramp, so the mask keeps its values run after run.
  for (int i = 0; i < 1024; ++i) table[size_t(i)] = float(i) / 1023.0f;
  for (auto _ : state) {
    img.mask.ApplyLut(table.data(), 1024);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * img.MaskBytes() * 2);
}
BENCHMARK(BM_StageLookUp)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StageFeather(benchmark::State& state) {
  Images img;
  for (auto _ : state) {
    // The blur runs in place, source and destination being the same image.
    img.mask.GaussianBlur(img.mask, float(state.range(0)), 4, true);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * img.MaskBytes() * 2);
}
BENCHMARK(BM_StageFeather)->ArgName("feather")->Arg(4)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
