// A whole filter run on a 6000 x 4000 interleaved RGB buffer (luma source, S-shaped curve)
// at each depth and feather, beside the same job done with OpenCV's fastest calls on row
// stripes in parallel (when OpenCV is found).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <omp.h>

#include "bench/bench_support.h"
#include "engine/mask_sources.h"
#include "engine/strip_driver.h"
#include "host/pixel_transfer.h"
#include "host/processing.h"
#include "image/vx_image.h"

#ifdef TESSARIN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const float kSCurve[11] = {0, 0.02f, 0.06f, 0.14f, 0.3f, 0.5f, 0.7f, 0.86f, 0.94f, 0.98f, 1};

int SampleBytes(int depth) { return depth == 8 ? 1 : depth == 16 ? 2 : 4; }

struct Buffers {
  int w = bench::BigWidth(), h = bench::BigHeight();
  int depth;
  std::vector<uint8_t> input, output;
  explicit Buffers(int d) : depth(d) {
    const int sb = SampleBytes(d);
    input.resize(size_t(w) * h * 3 * sb);
    output.resize(size_t(w) * h * sb);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 3; ++x) {
        const size_t i = size_t(y) * w * 3 + x;
        const float v = float((x * 7 + y * 13) % 1000) / 999.0f;
        if (d == 8) input[i] = uint8_t(v * 255);
        if (d == 16) reinterpret_cast<uint16_t*>(input.data())[i] = uint16_t(v * 32768);
        if (d == 32) reinterpret_cast<float*>(input.data())[i] = v;
      }
  }
  HostImageDesc Desc() {
    const int sb = SampleBytes(depth);
    return HostImageDesc{input.data(), output.data(), 3, w * 3 * sb, w * sb, w, h,
                         depth == 8 ? 0 : depth == 16 ? 1 : 2};
  }
};

// Args: depth (8, 16, 32), feather.
void BM_ProcessImage(benchmark::State& state) {
  Buffers b(int(state.range(0)));
  FilterSettings s{};
  s.maskSource = 1;
  s.kernelType = 1;
  for (int k = 0; k < 11; ++k) s.curve[k] = kSCurve[k];
  s.feather = float(state.range(1));
  for (auto _ : state) {
    HostImageDesc desc = b.Desc();
    ProcessImage(&desc, &s);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(b.w) * b.h);
}
BENCHMARK(BM_ProcessImage)
    ->Name("ProcessImage")
    ->ArgsProduct({{8, 16, 32}, {0, 4, 10, 30}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The stages of one run, one at a time, to show where its time goes. Args: depth, stage
// (0 read the input, 1 luma source in strips, 2 curve look-up, 3 feather blur, 4 write the
// output), feather (stage 3 only).
void BM_ProcessImageStage(benchmark::State& state) {
  // A run holds a block-reuse scope throughout; without one the strip temporaries of the
  // mask source would come back as fresh pages on every strip.
  struct ReuseScope {
    ReuseScope() { KitBeginBlockReuse(); }
    ~ReuseScope() { KitEndBlockReuse(); }
  } reuse;
  Buffers b(int(state.range(0)));
  const int stage = int(state.range(1));
  const float feather = float(state.range(2));
  HostImageDesc desc = b.Desc();
  VxImage source(b.w, b.h, 3);
  VxImage mask(b.w, b.h, 1);
  mask.ReadHostInput(source, false, desc);
  MaskSourceContext context{Luma};
  DoMP(source, mask, ComputeMaskSourceRegion, &context);
  std::vector<float> curve(1024);
  for (int i = 0; i < 1024; ++i) curve[size_t(i)] = float(i) / 1023.0f;
  for (auto _ : state) {
    switch (stage) {
      case 0:
        mask.ReadHostInput(source, false, desc);
        break;
      case 1:
        DoMP(source, mask, ComputeMaskSourceRegion, &context);
        break;
      case 2:
        mask.ApplyLut(curve.data(), 1024);
        break;
      case 3:
        mask.GaussianBlur(mask, feather, 4, true);
        break;
      default:
        Post(mask, source, 0.0f, false, desc, false);
        break;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(b.w) * b.h);
}
BENCHMARK(BM_ProcessImageStage)
    ->Name("ProcessImageStage")
    ->ArgsProduct({{8, 16, 32}, {0, 1, 2, 4}, {0}})
    ->ArgsProduct({{16}, {3}, {4, 10, 30}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What the design's two full-size images cost before any pixel work: allocating the
// three-plane source and the mask, writing every page once from all threads, as a run's
// reader and mask source do, and giving them back.
void BM_ProcessImageImagesFloor(benchmark::State& state) {
  const int w = bench::BigWidth(), h = bench::BigHeight();
  for (auto _ : state) {
    VxImage source(w, h, 3);
    VxImage mask(w, h, 1);
    for (VxImage* img : {&source, &mask})
      for (int p = 0; p < img->planes; ++p) {
        char* const base = reinterpret_cast<char*>(img->data[p]);
        const int step = img->steps[p];
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) std::memset(base + size_t(step) * size_t(y), 0, size_t(step));
      }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ProcessImageImagesFloor)
    ->Name("ProcessImageImagesFloor")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef TESSARIN_HAVE_OPENCV

void BM_OpenCvPipeline(benchmark::State& state) {
  const int depth = int(state.range(0));
  const float feather = float(state.range(1));
  Buffers b(depth);
  const int inType = depth == 8 ? CV_8UC3 : depth == 16 ? CV_16UC3 : CV_32FC3;
  const int outType = depth == 8 ? CV_8UC1 : depth == 16 ? CV_16UC1 : CV_32FC1;
  const double scale = depth == 8 ? 255.0 : depth == 16 ? 32768.0 : 1.0;
  cv::Mat in(b.h, b.w, inType, b.input.data());
  cv::Mat out(b.h, b.w, outType, b.output.data());
  cv::Mat mask(b.h, b.w, CV_32FC1);
  const cv::Matx13f lumaWeights(0.25f, 0.5f, 0.25f);
  std::vector<float> curve(1024);
  for (int i = 0; i < 1024; ++i) {
    const float x = float(i) / 1023.0f * 10.0f;
    const int k = std::min(int(x), 9);
    curve[size_t(i)] = kSCurve[k] + (kSCurve[k + 1] - kSCurve[k]) * (x - float(k));
  }
  const int ksize = 2 * int(std::ceil(4.0f * feather)) + 1;
  // The same number of threads as the run it is compared with (OMP_NUM_THREADS).
  cv::setNumThreads(omp_get_max_threads());
  const int stripes = cv::getNumThreads() * 4;
  for (auto _ : state) {
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& r) {
      for (int s = r.start; s < r.end; ++s) {
        const int y0 = b.h * s / stripes, y1 = b.h * (s + 1) / stripes;
        cv::Mat rgb;
        in.rowRange(y0, y1).convertTo(rgb, CV_32FC3, 1.0 / scale);
        cv::Mat m = mask.rowRange(y0, y1);
        cv::transform(rgb, m, lumaWeights);
        for (int y = 0; y < m.rows; ++y) {
          float* row = m.ptr<float>(y);
          for (int x = 0; x < m.cols; ++x) {
            const int i = int(row[x] * 1023.999f);
            row[x] = curve[size_t(i < 0 ? 0 : i > 1023 ? 1023 : i)];
          }
        }
        if (feather <= 0) m.convertTo(out.rowRange(y0, y1), outType, scale);
      }
    });
    if (feather > 0) {
      cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& r) {
        for (int s = r.start; s < r.end; ++s) {
          const int y0 = b.h * s / stripes, y1 = b.h * (s + 1) / stripes;
          cv::Mat blurred;
          // A region of the mask: rows outside it are read as real neighbours.
          cv::GaussianBlur(mask.rowRange(y0, y1), blurred, cv::Size(ksize, ksize), feather, feather,
                           cv::BORDER_REPLICATE);
          blurred.convertTo(out.rowRange(y0, y1), outType, scale);
        }
      });
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(b.w) * b.h);
}
BENCHMARK(BM_OpenCvPipeline)
    ->Name("OpenCvPipeline")
    ->ArgsProduct({{8, 16, 32}, {0, 4, 10, 30}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#endif

}  // namespace
