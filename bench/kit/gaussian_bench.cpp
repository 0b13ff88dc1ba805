// Gaussian filter of a 6000 x 4000 float plane at sigma 1, 4, 10 and 30 (radius factor 4),
// single-threaded and with every thread, beside OpenCV's GaussianBlur with the same kernel,
// sigma and replicated border: the plain call, and the same call on row stripes inside
// cv::parallel_for_ (stripes are regions of the whole plane, so their edges read the real
// neighbouring rows). Args: sigma, threads (0 = all).

#include <cmath>
#include <vector>

#include "bench/bench_support.h"
#include "kit/kit.h"

#ifdef TESSARIN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

int KernelSize(float sigma) { return 2 * int(std::ceil(4.0f * sigma)) + 1; }

struct Planes : bench::PlanePair {
  Planes()
      : PlanePair([](int x, int y) { return float((x * 7 + y * 13) % 256) / 255.0f; }) {}
};

void BM_GaussianFilter(benchmark::State& state) {
  const float sigma = float(state.range(0));
  bench::ThreadCount threads(state, 1);
  Planes p;
  const int n = KernelSize(sigma);
  int stateSize = 0, bufferSize = 0;
  GetGaussianFilterSizes(p.Size(), n, kSampleType32f, 1, &stateSize, &bufferSize);
  void* filter = KitMalloc(stateSize);
  void* buffer = KitMalloc(bufferSize);
  InitGaussianFilter(p.Size(), n, sigma, kBorderReplicate, kSampleType32f, 1, filter, buffer);
  for (auto _ : state) {
    GaussianFilterBorder32f(p.src, p.srcStep, p.dst, p.dstStep, p.Size(), 0.0f, filter, buffer);
    benchmark::ClobberMemory();
  }
  KitFree(filter);
  KitFree(buffer);
  state.SetBytesProcessed(state.iterations() * p.Bytes());
}
BENCHMARK(BM_GaussianFilter)
    ->ArgsProduct({{1, 4, 10, 30}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef TESSARIN_HAVE_OPENCV
// OpenCV's GaussianBlur over the whole plane, or over stripes of it in cv::parallel_for_.
void RunOpenCv(benchmark::State& state, bool striped) {
  const float sigma = float(state.range(0));
  Planes p;
  const cv::Mat src(p.h, p.w, CV_32F, p.src, size_t(p.srcStep));
  cv::Mat dst(p.h, p.w, CV_32F, p.dst, size_t(p.dstStep));
  const cv::Size kernel(KernelSize(sigma), KernelSize(sigma));
  const int stripes = striped ? cv::getNumThreads() * 4 : 1;
  for (auto _ : state) {
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
      for (int s = range.start; s < range.end; ++s) {
        const cv::Rect rows(0, p.h * s / stripes, p.w, p.h * (s + 1) / stripes - p.h * s / stripes);
        cv::Mat out = dst(rows);
        cv::GaussianBlur(src(rows), out, kernel, sigma, sigma, cv::BORDER_REPLICATE);
      }
    });
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * p.Bytes());
}

void BM_OpenCvGaussianPlain(benchmark::State& state) { RunOpenCv(state, false); }
BENCHMARK(BM_OpenCvGaussianPlain)
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
    ->Arg(30)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_OpenCvGaussianStriped(benchmark::State& state) { RunOpenCv(state, true); }
BENCHMARK(BM_OpenCvGaussianStriped)
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
    ->Arg(30)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
