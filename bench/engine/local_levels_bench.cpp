// Local auto levels on a 6000 x 4000 plane at radius 5 and 40, with and without detail:
// the morphology costs the same for any radius and the wide envelope blurs run on a reduced
// copy, so radius 40 should cost no more than twice radius 5. A plane copy of the same
// bytes is the memory floor.
#include <random>

#include "bench/bench_support.h"
#include "image/vx_image.h"

namespace {

VxImage RandomPlane() {
  VxImage src(bench::BigWidth(), bench::BigHeight(), 1);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) src.data[0][size_t(y) * (src.steps[0] / 4) + x] = dist(rng);
  return src;
}

// Args: radius, detail (0 or 1), threads (0: all).
void BM_LocalAutoLevels(benchmark::State& state) {
  const bench::ThreadCount threads(state, 2);
  const VxImage src = RandomPlane();
  VxImage dst(src.width, src.height, 1);
  const int radius = int(state.range(0));
  const bool detail = state.range(1) != 0;
  for (auto _ : state) {
    dst.LocalAutoLevels(src, radius, detail);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(src.width) * src.height * 8);
}
BENCHMARK(BM_LocalAutoLevels)
    ->ArgNames({"radius", "detail", "threads"})
    ->ArgsProduct({{5, 40}, {0, 1}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_LocalAutoLevelsCopyFloor(benchmark::State& state) {
  const VxImage src = RandomPlane();
  VxImage dst(src.width, src.height, 1);
  for (auto _ : state) {
    dst.CopyFrom(src);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(src.width) * src.height * 8);
}
BENCHMARK(BM_LocalAutoLevelsCopyFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
