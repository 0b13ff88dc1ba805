// Pointwise kit operations on a 6000 x 4000 float plane beside a row-by-row memcpy of the
// same plane (the memory-bandwidth floor), each at 1 thread and at every thread. The
// argument is the thread count (0: all). Bytes processed count every read and write.
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "kit/internal/parallel.h"
#include "kit/kit.h"

namespace {

// Three big planes: a holds a sawtooth in [0, 1], b values in [0.5, 1.5], dst the outputs; each
// allocation reports its own step.
struct Planes {
  int w = bench::BigWidth(), h = bench::BigHeight();
  int step = 0, step2 = 0, step3 = 0;
  float* a = AllocateAlignedPlane32f(w, h, &step);
  float* b = AllocateAlignedPlane32f(w, h, &step2);
  float* dst = AllocateAlignedPlane32f(w, h, &step3);
  Planes() {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        a[size_t(y) * (step / 4) + x] = float((x * 7 + y * 13) % 1000) / 999.0f;
        // b is 0.5 plus (x + y) % 17 over 16, so it ranges from 0.5 (sum a multiple of 17) to 1.5
        // (remainder 16), positive and away from zero for the divide and the log.
        b[size_t(y) * (step / 4) + x] = 0.5f + float((x + y) % 17) / 16.0f;
      }
  }
  ~Planes() {
    FreeAlignedPlane(a);
    FreeAlignedPlane(b);
    FreeAlignedPlane(dst);
  }
  ImageSize roi() const { return ImageSize{w, h}; }
  // Only the visible w x h floats are counted, not row padding.
  int64_t PlaneBytes() const { return int64_t(w) * h * 4; }
};

template <class Fn>
void Run(benchmark::State& state, int planesTouched, Fn fn) {
  // Argument 0 is the thread count; 0 leaves the default team.
  bench::ThreadCount threads(state, 0);
  Planes p;
  for (auto _ : state) {
    fn(p);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * p.PlaneBytes() * planesTouched);
}

void BM_MemcpyRows(benchmark::State& state) {
  Run(state, 2, [](Planes& p) {
    // The second argument is each row's bytes read plus written, 8 per pixel; only w * 4 bytes of
    // each row are copied, so padding is skipped.
    kit::ForRowBlocks(p.h, int64_t(p.w) * 8, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y)
        std::memcpy(p.dst + size_t(y) * (p.step3 / 4), p.a + size_t(y) * (p.step / 4), size_t(p.w) * 4);
    });
  });
}

void BM_MulConstant(benchmark::State& state) {
  // Writes to dst, so a keeps its values across iterations.
  Run(state, 2, [](Planes& p) { ippiMulC_32f_C1R(p.a, p.step, 1.0001f, p.dst, p.step3, p.roi()); });
}

void BM_MulConstantInPlace(benchmark::State& state) {
  // Multiplying by 1 in place leaves a unchanged, so every run sees the same input.
  Run(state, 2, [](Planes& p) { MultiplyConstantInPlace32f(1.0f, p.a, p.step, p.roi()); });
}

void BM_AddPlanes(benchmark::State& state) {
  Run(state, 3, [](Planes& p) { ippiAdd_32f_C1R(p.a, p.step, p.b, p.step2, p.dst, p.step3, p.roi()); });
}

void BM_AlphaComposite(benchmark::State& state) {
  Run(state, 3, [](Planes& p) {
    AlphaCompositeConstant32f(p.a, p.step, 0.25f, p.b, p.step2, 1.0f, p.dst, p.step3, p.roi(),
                              kAlphaOver);
  });
}

void BM_DividePlanes(benchmark::State& state) {
  Run(state, 3, [](Planes& p) { DividePlanes32f(p.b, p.step2, p.a, p.step, p.dst, p.step3, p.roi()); });
}

void BM_Exponential(benchmark::State& state) {
  // In place: the samples grow to +inf after a few runs, which costs the same (no branches).
  Run(state, 2, [](Planes& p) { ExponentialInPlace32f(p.a, p.step, p.roi()); });
}

void BM_NaturalLog(benchmark::State& state) {
  Run(state, 2, [](Planes& p) { NaturalLogPlane32f(p.b, p.step2, p.dst, p.step3, p.roi()); });
}

void BM_Threshold(benchmark::State& state) {
  Run(state, 2, [](Planes& p) {
    ThresholdBothPlane32f(p.a, p.step, p.dst, p.step3, p.roi(), 0.2f, 0.0f, 0.8f, 1.0f);
  });
}

void BM_Minimum(benchmark::State& state) {
  // Only a is read, hence one plane; v goes to DoNotOptimize so the reduction is not discarded.
  Run(state, 1, [](Planes& p) {
    float v = 0;
    PlaneMinimum32f(p.a, p.step, p.roi(), &v);
    benchmark::DoNotOptimize(v);
  });
}

void BM_LookupTable(benchmark::State& state) {
  static std::vector<float> table(1024);
  // The table is static, so the lambda can use it without a capture; it is refilled each time the
  // benchmark function starts.
  for (int k = 0; k < 1024; ++k) table[size_t(k)] = float(k) / 1023.0f;
  // The table maps [0, 1] into [0, 1], so the plane stays a valid input run after run.
  Run(state, 2, [](Planes& p) {
    // The scale 1023.999 keeps the top input in range: 1.0 maps to 1023.999, index 1023, the last
    // entry.
    LookupTableInPlace32f(p.a, p.step, p.roi(), table.data(), 1024, 1023.999f);
  });
}

void BM_CubicLookup(benchmark::State& state) {
  // Seven ascending levels from 0 to 1, with values passing through (0.5, 0.5); the output goes to
  // dst, so a stays the same.
  static const float levels[] = {0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f};
  static const float values[] = {0.0f, 0.05f, 0.35f, 0.5f, 0.65f, 0.95f, 1.0f};
  Run(state, 2, [](Planes& p) {
    CubicLookupPlane32f(p.a, p.step, p.dst, p.step3, p.roi(), values, levels, 7);
  });
}

// Registers each benchmark at one thread and at the default team.
#define TESSARIN_ARITH_BENCH(fn) \
  BENCHMARK(fn)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)
TESSARIN_ARITH_BENCH(BM_MemcpyRows);
TESSARIN_ARITH_BENCH(BM_MulConstant);
TESSARIN_ARITH_BENCH(BM_MulConstantInPlace);
TESSARIN_ARITH_BENCH(BM_AddPlanes);
TESSARIN_ARITH_BENCH(BM_AlphaComposite);
TESSARIN_ARITH_BENCH(BM_DividePlanes);
TESSARIN_ARITH_BENCH(BM_Exponential);
TESSARIN_ARITH_BENCH(BM_NaturalLog);
TESSARIN_ARITH_BENCH(BM_Threshold);
TESSARIN_ARITH_BENCH(BM_Minimum);
TESSARIN_ARITH_BENCH(BM_LookupTable);
TESSARIN_ARITH_BENCH(BM_CubicLookup);

}  // namespace
