// The recursive Gaussian on a 6000 x 4000 one-plane image at two sigmas: its cost must
// not depend on sigma. A plane copy of the same bytes is the memory floor.
#include <random>

#include "bench/bench_support.h"
#include "image/vx_image.h"

namespace {

void BM_RecursiveGaussianBlur(benchmark::State& state) {
  VxImage src(bench::BigWidth(), bench::BigHeight(), 1), dst(src.width, src.height, 1);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) src.data[0][size_t(y) * (src.steps[0] / 4) + x] = dist(rng);
  const double sigma = double(state.range(0));
  for (auto _ : state) {
    RecursiveGaussianBlur(dst, src, sigma);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(src.width) * src.height * 8);
}
BENCHMARK(BM_RecursiveGaussianBlur)->Arg(2)->Arg(40)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
