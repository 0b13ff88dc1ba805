// Row kernels on a 6000 x 4000 plane beside a plain copy (the memory floor), each with 1
// thread and with the default team (Arg = thread count, 0 = default). Bytes processed count
// every plane read or written once, so bytes_per_second compares directly with the copy.
#include <omp.h>

#include <cstring>

#include "bench/bench_support.h"
#include "image/row_kernels.h"
#include "kit/kit.h"

namespace {

struct Planes {
  int w = bench::BigWidth(), h = bench::BigHeight();
  int step = 0;
  float* p[4];
  Planes() {
    for (float*& q : p) q = AllocateAlignedPlane32f(w, h, &step);
    for (int k = 0; k < 4; ++k)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          p[k][size_t(y) * (step / 4) + x] = float((x * 7 + y * 13 + k * 101) % 1024) / 1023.0f;
  }
  ~Planes() {
    for (float* q : p) FreeAlignedPlane(q);
  }
  int Stride() const { return step / 4; }
  int64_t PlaneBytes() const { return int64_t(step) * h; }
};

// Sets the thread count for one benchmark and restores it after.
struct Threads {
  int saved = omp_get_max_threads();
  explicit Threads(const benchmark::State& state) {
    if (state.range(0) > 0) omp_set_num_threads(int(state.range(0)));
  }
  ~Threads() { omp_set_num_threads(saved); }
};

// The same copy with rows shared among the threads, as the kernels share them.
void BM_RowCopy(benchmark::State& state) {
  Threads threads(state);
  Planes pl;
  const size_t rowBytes = size_t(pl.step);
  for (auto _ : state) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < pl.h; ++y)
      std::memcpy(reinterpret_cast<char*>(pl.p[3]) + y * rowBytes,
                  reinterpret_cast<const char*>(pl.p[0]) + y * rowBytes, rowBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * pl.PlaneBytes() * 2);
}

void BM_MemcpyPlane(benchmark::State& state) {
  Threads threads(state);
  Planes pl;
  for (auto _ : state) {
    std::memcpy(pl.p[3], pl.p[0], size_t(pl.PlaneBytes()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * pl.PlaneBytes() * 2);
}

// Times fn(planes) on the big planes; `planesTouched` planes are read or written once each.
template <class Fn>
void TimeKernel(benchmark::State& state, int planesTouched, Fn fn) {
  Threads threads(state);
  Planes pl;
  for (auto _ : state) {
    fn(pl);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * pl.PlaneBytes() * planesTouched);
}

void BM_BlendModeOverlayVx(benchmark::State& state) {
  TimeKernel(state, 3, [](Planes& pl) {
    BlendModeOverlayVx(pl.p[3], pl.p[0], pl.p[1], pl.h, pl.w, pl.Stride());
  });
}

void BM_ApplyTonalMaskVx(benchmark::State& state) {
  TimeKernel(state, 3, [](Planes& pl) {
    ApplyTonalMaskVx(pl.p[3], pl.p[0], pl.p[1], pl.h, pl.w, pl.Stride(), 0.8f, 0.5f, 0.2f);
  });
}

// As local auto levels calls it: the width is the stride, padding included.
void BM_LocalAutoLevelsVx(benchmark::State& state) {
  TimeKernel(state, 4, [](Planes& pl) {
    LocalAutoLevelsVx(pl.p[0], pl.p[1], pl.p[2], pl.p[3], pl.h, pl.Stride());
  });
}

template <int kLinearize>
void BM_ExtractLChannelVx(benchmark::State& state) {
  TimeKernel(state, 4, [](Planes& pl) {
    ExtractLChannelVx(pl.p[3], pl.p[0], pl.p[1], pl.p[2], pl.h, pl.w, pl.Stride(), kLinearize, 2);
  });
}

#define ROW_BENCH(fn) BENCHMARK(fn)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)
ROW_BENCH(BM_MemcpyPlane);
ROW_BENCH(BM_RowCopy);
ROW_BENCH(BM_BlendModeOverlayVx);
ROW_BENCH(BM_ApplyTonalMaskVx);
ROW_BENCH(BM_LocalAutoLevelsVx);
ROW_BENCH(BM_ExtractLChannelVx<0>);
ROW_BENCH(BM_ExtractLChannelVx<1>);
#undef ROW_BENCH

}  // namespace
