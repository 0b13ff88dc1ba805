// The box-pass Gaussian (three passes) on a 64 x 64 image at sigma 20 and at sigma 2000,
// whose boxes are about 60 times the image: the second must cost about what the first
// does. Also on the 6000 x 4000 image at sigma 20 and 600 (a box of about 1200 pixels).
#include <random>

#include "bench/bench_support.h"
#include "image/vx_image.h"

namespace {

void BM_BoxGaussianBlur(benchmark::State& state) {
  const int side = int(state.range(1));
  const int w = side == 0 ? bench::BigWidth() : side, h = side == 0 ? bench::BigHeight() : side;
  VxImage src(w, h, 1), dst(w, h, 1);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.data[0][size_t(y) * (src.steps[0] / 4) + x] = dist(rng);
  const float sigma = float(state.range(0));
  for (auto _ : state) {
    dst.BoxGaussianBlurFrom(src, sigma, 3);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(w) * h * 8);
}
// Args: sigma, image side (0: the 6000 x 4000 image).
BENCHMARK(BM_BoxGaussianBlur)
    ->Args({20, 64})
    ->Args({2000, 64})
    ->Args({20, 0})
    ->Args({600, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
