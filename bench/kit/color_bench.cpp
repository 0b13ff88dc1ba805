// Colour operations on a 6000 x 4000 image. RGB to L*a*b* runs beside OpenCV's linear-RGB
// conversion on the same packed data (when OpenCV is found); the twist, split and merge run
// beside a memcpy of the same bytes. The argument is the thread count (1, or all).
#include <omp.h>

#include <cstring>

#include "bench/bench_support.h"
#include "kit/internal/parallel.h"
#include "kit/kit.h"

#ifdef TESSARIN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Three planar source and destination planes plus two packed three-channel buffers; packed holds
// the same samples as src, interleaved, so planar and packed benchmarks read identical data.
struct ColorData {
  int w = bench::BigWidth(), h = bench::BigHeight();
  int planeStep = 0, packedStep = 0;
  float* src[3] = {};
  float* dst[3] = {};
  float* packed = AllocateAlignedPacked3x32f(w, h, &packedStep);
  float* packedOut = AllocateAlignedPacked3x32f(w, h, &packedStep);
  ColorData() {
    for (int k = 0; k < 3; ++k) {
      src[k] = AllocateAlignedPlane32f(w, h, &planeStep);
      dst[k] = AllocateAlignedPlane32f(w, h, &planeStep);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Each channel gets a sawtooth of period 1013 with its own x slope k + 3; for x = 2, y =
          // 1, k = 0 it is (6 + 7) % 1013 / 1012, about 0.0128.
          const float v = float((x * (k + 3) + y * 7) % 1013) / 1012.0f;
          src[k][size_t(y) * (planeStep / 4) + x] = v;
          // Outputs are zeroed here so their pages are touched before the first timed call.
          dst[k][size_t(y) * (planeStep / 4) + x] = 0.0f;
          packed[size_t(y) * (packedStep / 4) + 3 * x + k] = v;
          packedOut[size_t(y) * (packedStep / 4) + 3 * x + k] = 0.0f;
        }
    }
  }
  ~ColorData() {
    for (int k = 0; k < 3; ++k) {
      FreeAlignedPlane(src[k]);
      FreeAlignedPlane(dst[k]);
    }
    FreeAlignedPlane(packed);
    FreeAlignedPlane(packedOut);
  }
  ImageSize Size() const { return ImageSize{w, h}; }
  // Counts padded rows; six of these make up the three planes read plus three written in the
  // planar benchmarks.
  int64_t PlaneBytes() const { return int64_t(planeStep) * h; }
  int64_t PackedBytes() const { return int64_t(packedStep) * h; }
};

// Runs the benchmark with the argument's thread count and restores the default after.
class Threads {
 public:
  // The argument is used as is, with no 0-means-default case; ThreadArgs only passes 1 or the
  // processor count.
  explicit Threads(const benchmark::State& state) : saved_(omp_get_max_threads()) {
    omp_set_num_threads(int(state.range(0)));
  }
  ~Threads() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

void ThreadArgs(benchmark::internal::Benchmark* b) {
  // Registers each benchmark at one thread and at omp_get_num_procs threads.
  b->Arg(1)->Arg(omp_get_num_procs())->UseRealTime()->Unit(benchmark::kMillisecond);
}

// The bandwidth floor: three planes copied row block by row block, as the kit threads.
void BM_MemcpyThreePlanes(benchmark::State& state) {
  ColorData d;
  Threads threads(state);
  const size_t rowBytes = size_t(d.w) * 4;
  for (auto _ : state) {
    // Six row-bytes per row: three planes read and three written.
    kit::ForRowBlocks(d.h, int64_t(rowBytes) * 6, [&](int y0, int y1) {
      for (int k = 0; k < 3; ++k)
        for (int y = y0; y < y1; ++y)
          std::memcpy(d.dst[k] + size_t(y) * (d.planeStep / 4),
                      d.src[k] + size_t(y) * (d.planeStep / 4), rowBytes);
    });
    benchmark::ClobberMemory();
  }
  // Padded plane bytes times six, the same count the twist, merge and split use, so their
  // bytes_per_second compare directly.
  state.SetBytesProcessed(state.iterations() * d.PlaneBytes() * 6);
}
BENCHMARK(BM_MemcpyThreePlanes)->Apply(ThreadArgs);

void BM_ColorTwistPlanar32f(benchmark::State& state) {
  ColorData d;
  Threads threads(state);
  const float twist[3][4] = {{0.25f, 0.5f, 0.25f, 0}, {-0.25f, 0.5f, -0.25f, 0.5f}, {0.5f, 0, -0.5f, 0.5f}};
  const float* in[3] = {d.src[0], d.src[1], d.src[2]};
  for (auto _ : state) {
    ColorTwistPlanar32f(in, d.planeStep, d.dst, d.planeStep, d.Size(), twist);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * d.PlaneBytes() * 6);
}
BENCHMARK(BM_ColorTwistPlanar32f)->Apply(ThreadArgs);

void BM_MergeInterleaved32f(benchmark::State& state) {
  ColorData d;
  Threads threads(state);
  const float* in[3] = {d.src[0], d.src[1], d.src[2]};
  for (auto _ : state) {
    MergeInterleaved32f(in, d.planeStep, d.packedOut, d.packedStep, d.Size());
    benchmark::ClobberMemory();
  }
  // Three planes are read and the same bytes written packed, hence six plane sizes.
  state.SetBytesProcessed(state.iterations() * d.PlaneBytes() * 6);
}
BENCHMARK(BM_MergeInterleaved32f)->Apply(ThreadArgs);

void BM_SplitInterleaved32f(benchmark::State& state) {
  ColorData d;
  Threads threads(state);
  for (auto _ : state) {
    SplitInterleaved32f(d.packed, d.packedStep, d.dst, d.planeStep, d.Size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * d.PlaneBytes() * 6);
}
BENCHMARK(BM_SplitInterleaved32f)->Apply(ThreadArgs);

void BM_RgbToLabPacked32f(benchmark::State& state) {
  ColorData d;
  Threads threads(state);
  for (auto _ : state) {
    RgbToLabPacked32f(d.packed, d.packedStep, d.packedOut, d.packedStep, d.Size());
    benchmark::ClobberMemory();
  }
  // Counted in pixels rather than bytes, so it compares directly with the OpenCV conversion below.
  state.SetItemsProcessed(state.iterations() * int64_t(d.w) * d.h);
}
BENCHMARK(BM_RgbToLabPacked32f)->Apply(ThreadArgs);

void BM_LabToRgbPacked32f(benchmark::State& state) {
  ColorData d;
  Threads threads(state);
  // Converts the packed buffer to L*a*b* in place once, outside the timing, so the timed inverse
  // reads L*a*b* data rather than the RGB sawtooth.
  RgbToLabPacked32f(d.packed, d.packedStep, d.packed, d.packedStep, d.Size());
  for (auto _ : state) {
    LabToRgbPacked32f(d.packed, d.packedStep, d.packedOut, d.packedStep, d.Size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(d.w) * d.h);
}
BENCHMARK(BM_LabToRgbPacked32f)->Apply(ThreadArgs);

#ifdef TESSARIN_HAVE_OPENCV
void BM_OpenCvLrgbToLab(benchmark::State& state) {
  ColorData d;
  // OpenCV keeps its own thread count, separate from OpenMP's, so it is saved, set from the
  // argument and restored after the loop.
  const int saved = cv::getNumThreads();
  cv::setNumThreads(int(state.range(0)));
  // Both matrices wrap the existing packed buffers with their padded stride, so OpenCV works on
  // the same bytes as the kit conversion.
  const cv::Mat src(d.h, d.w, CV_32FC3, d.packed, size_t(d.packedStep));
  cv::Mat dst(d.h, d.w, CV_32FC3, d.packedOut, size_t(d.packedStep));
  for (auto _ : state) {
    // dst already has the output's size and type, so the conversion writes into packedOut rather
    // than a new buffer.
    cv::cvtColor(src, dst, cv::COLOR_LRGB2Lab);
    benchmark::ClobberMemory();
  }
  cv::setNumThreads(saved);
  // Pixels, as for the kit's RgbToLabPacked32f, so the two rates line up.
  state.SetItemsProcessed(state.iterations() * int64_t(d.w) * d.h);
}
BENCHMARK(BM_OpenCvLrgbToLab)->Apply(ThreadArgs);
#endif

}  // namespace
