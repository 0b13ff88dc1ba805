// Window filters on a 6000 x 4000 float plane at radius 1, 7 and 30: minimum, maximum,
// erosion and dilation with a square of ones, and the box mean, beside OpenCV's erode,
// dilate and boxFilter on the same data when OpenCV is available, and a plain copy of the
// same bytes as the memory floor. Args: radius, threads (0 = all); OpenCV runs with the
// same thread count. The minimum and the box mean also run at radius 1000 and 20000 (a
// window past the plane): their cost and their buffer ("buffer_MB") must stay the
// plane's, against radius 30 in the same run.
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "kit/kit.h"

#ifdef TESSARIN_HAVE_OPENCV
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Every benchmark builds the same planes: the generator ignores its coordinates and draws from a
// Mersenne Twister seeded with 1, so values in [0, 1) depend only on the order of calls, and the
// lambda must be mutable because each draw advances the engine.
struct Planes : bench::PlanePair {
  Planes()
      : PlanePair([rng = std::mt19937(1), dist = std::uniform_real_distribution<float>(0.0f, 1.0f)](
                      int, int) mutable { return dist(rng); }) {}
};

// Each pass counts as one plane read plus one plane written, so the reported rate is twice the
// plane's bytes per iteration.
void Finish(benchmark::State& state, const Planes& p) {
  state.SetBytesProcessed(state.iterations() * p.Bytes() * 2);
}

void BM_CopyFloor(benchmark::State& state) {
  // The copy takes no radius, so its thread count is argument 0; the filters below read it from
  // argument 1, after the radius.
  bench::ThreadCount threads(state, 0);
  Planes p;
  for (auto _ : state) {
    CopyPlane32f(p.src, p.srcStep, p.dst, p.dstStep, p.Size());
    // Keeps the destination writes from being treated as dead between iterations.
    benchmark::ClobberMemory();
  }
  Finish(state, p);
}
BENCHMARK(BM_CopyFloor)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

template <bool kMax>
void BM_MinMaxFilter(benchmark::State& state) {
  bench::ThreadCount threads(state, 1);
  Planes p;
  const int r = int(state.range(0));
  // Side 2r + 1 with the anchor at {r, r}, the centre: radius 7 gives a 15 x 15 window anchored at
  // (7, 7).
  const ImageSize mask{2 * r + 1, 2 * r + 1};
  int size = 0;
  // The buffer size depends only on the width and the mask, and this minimum-filter size also
  // serves the maximum-filter instantiation.
  GetMinFilterBufferSize32f(p.w, mask, &size);
  auto* buffer = static_cast<uint8_t*>(AllocateAlignedBytes(size));
  for (auto _ : state) {
    (kMax ? MaxFilterReplicate32f : MinFilterReplicate32f)(p.src, p.srcStep, p.dst, p.dstStep,
                                                           p.Size(), mask, {r, r}, buffer);
    benchmark::ClobberMemory();
  }
  FreeAlignedBytes(buffer);
  // Reported in mebibytes (size / 2^20), so the radius 1000 and 20000 rows can be compared with
  // radius 30.
  state.counters["buffer_MB"] = double(size) / (1 << 20);
  Finish(state, p);
}
BENCHMARK(BM_MinMaxFilter<false>)->Name("BM_MinFilter")->ArgsProduct({{1, 7, 30}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);
// At radius 20000 the side is 40001, wider than either dimension of the plane; these runs use all
// threads only.
BENCHMARK(BM_MinMaxFilter<false>)->Name("BM_MinFilter")->ArgsProduct({{1000, 20000}, {0}})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxFilter<true>)->Name("BM_MaxFilter")->ArgsProduct({{1, 7, 30}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);

template <bool kDilate>
void BM_Morphology(benchmark::State& state) {
  bench::ThreadCount threads(state, 1);
  Planes p;
  const int r = int(state.range(0)), k = 2 * r + 1;
  // One byte per cell, all set: radius 30 gives 61 x 61 = 3721 bytes.
  const std::vector<uint8_t> ones(size_t(k) * k, 1);
  int stateSize = 0, bufferSize = 0;
  GetMorphologySizes32f(p.w, {k, k}, &stateSize, &bufferSize);
  auto* st = static_cast<MorphologyState*>(AllocateAlignedBytes(stateSize));
  auto* buffer = static_cast<uint8_t*>(AllocateAlignedBytes(bufferSize));
  // The mask is loaded into the state once, outside the timed loop, so only the filtering is
  // measured.
  InitMorphology32f(p.w, ones.data(), {k, k}, st, buffer);
  for (auto _ : state) {
    (kDilate ? DilatePlaneReplicate32f : ErodePlaneReplicate32f)(
        p.src, p.srcStep, p.dst, p.dstStep, p.Size(), kBorderReplicate, 0.0f, st, buffer);
    benchmark::ClobberMemory();
  }
  FreeAlignedBytes(buffer);
  FreeAlignedBytes(st);
  Finish(state, p);
}
BENCHMARK(BM_Morphology<false>)->Name("BM_Erode")->ArgsProduct({{1, 7, 30}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Morphology<true>)->Name("BM_Dilate")->ArgsProduct({{1, 7, 30}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BoxMean(benchmark::State& state) {
  bench::ThreadCount threads(state, 1);
  Planes p;
  const int r = int(state.range(0)), k = 2 * r + 1;
  int size = 0;
  // Unlike the min filter, this buffer is sized from the whole plane and the mask, for one
  // channel.
  GetBoxFilterBufferSize(p.Size(), {k, k}, kSampleType32f, 1, &size);
  auto* buffer = static_cast<uint8_t*>(AllocateAlignedBytes(size));
  // The border value is passed by pointer; with a replicated border it only fills the argument.
  const float zero = 0.0f;
  for (auto _ : state) {
    BoxMeanFilter32f(p.src, p.srcStep, p.dst, p.dstStep, p.Size(), {k, k}, kBorderReplicate,
                     &zero, buffer);
    benchmark::ClobberMemory();
  }
  FreeAlignedBytes(buffer);
  state.counters["buffer_MB"] = double(size) / (1 << 20);
  Finish(state, p);
}
BENCHMARK(BM_BoxMean)->ArgsProduct({{1, 7, 30}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxMean)->ArgsProduct({{1000, 20000}, {0}})->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef TESSARIN_HAVE_OPENCV
enum class CvOp { kErode, kDilate, kBox };

template <CvOp kOp>
void BM_OpenCv(benchmark::State& state) {
  bench::ThreadCount threads(state, 1);
  Planes p;
  const int r = int(state.range(0)), k = 2 * r + 1;
  const cv::Mat src(p.h, p.w, CV_32F, p.src, size_t(p.srcStep));
  cv::Mat dst(p.h, p.w, CV_32F, p.dst, size_t(p.dstStep));
  // An all-ones k x k rectangle, the same element as the ones mask of the kit morphology.
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k));
  const int savedCvThreads = cv::getNumThreads();
  // OpenCV is given the OpenMP maximum, and its previous setting is restored after the loop so
  // later benchmarks are unaffected.
  cv::setNumThreads(omp_get_max_threads());
  for (auto _ : state) {
    // kOp is a template constant, so each instantiation times a single call; anchor (-1, -1) is
    // the centre, and the box filter's true normalises to the mean.
    if (kOp == CvOp::kErode)
      cv::erode(src, dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    else if (kOp == CvOp::kDilate)
      cv::dilate(src, dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    else
      cv::boxFilter(src, dst, CV_32F, cv::Size(k, k), cv::Point(-1, -1), true,
                    cv::BORDER_REPLICATE);
    benchmark::ClobberMemory();
  }
  // Records the count OpenCV reports while the loop ran, read before restoring it.
  state.counters["cv_threads"] = cv::getNumThreads();
  cv::setNumThreads(savedCvThreads);
  Finish(state, p);
}
BENCHMARK(BM_OpenCv<CvOp::kErode>)->Name("BM_OpenCvErode")->ArgsProduct({{1, 7, 30}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv<CvOp::kDilate>)->Name("BM_OpenCvDilate")->ArgsProduct({{1, 7, 30}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv<CvOp::kBox>)->Name("BM_OpenCvBoxFilter")->ArgsProduct({{1, 7, 30}, {1, 0}})->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
