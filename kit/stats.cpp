// Minimum and maximum of a float plane. NaN samples are skipped. The sign of a zero result
// is fixed (min prefers -0, max +0), so the answer never depends on how rows were split
// between threads.
#include <cmath>

#include "kit/internal/pointwise.h"
#include "kit/kit_math.h"

namespace {

struct Extremum {
  float best;
  bool anyNumber;
  bool preferredZero;  // a zero of the preferred sign was seen
};

// One lane type's running state: the extreme so far, "some sample was a number", and
// "some sample was a zero of the preferred sign".
template <bool kMin, class V>
struct Accumulator {
  using M = decltype(NoLanes(V{}));
  V best = Set(V{}, kMin ? __builtin_inff() : -__builtin_inff());
  M number = NoLanes(V{});
  M zero = NoLanes(V{});

  void Add(V v) noexcept {
    // Min(v, best) and Max(v, best) return best when v is NaN.
    best = kMin ? Min(v, best) : Max(v, best);
    number = number | Eq(v, v);
    const auto bits = AsInt(v);
    const V signOne = AsFloat((bits & Set(decltype(bits){}, int32_t(0x80000000u))) | Set(decltype(bits){}, 0x3f800000));
    const auto negative = Lt(signOne, Set(V{}, 0.0f));
    const auto isZero = Eq(v, Set(V{}, 0.0f));
    zero = zero | (kMin ? (isZero & negative) : (isZero & Eq(signOne, Set(V{}, 1.0f))));
  }
};

template <bool kMin>
void Merge(Extremum& into, float best, bool number, bool zero) noexcept {
  if (!number) return;
  if (!into.anyNumber || (kMin ? best < into.best : best > into.best)) into.best = best;
  into.anyNumber = true;
  into.preferredZero = into.preferredZero || zero;
}

template <bool kMin>
IppStatus Extreme(const float* src, int srcStep, ImageSize roi, float* result) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, result}, roi, {srcStep})) return st;
  Extremum total{0.0f, false, false};
  kit::ForRowBlocks(roi.height, int64_t(roi.width) * 4, [&](int y0, int y1) {
    Accumulator<kMin, kit::F32x4> a4;
    Accumulator<kMin, kit::F32x1> a1;
    for (int y = y0; y < y1; ++y) {
      const float* row = kit::Row(src, srcStep, y);
      int x = 0;
      for (; x + 4 <= roi.width; x += 4) {
        kit::Prefetch(row + x + kit::kPrefetchFloats);
        a4.Add(LoadU(kit::F32x4{}, row + x));
      }
      for (; x < roi.width; ++x) a1.Add(LoadU(kit::F32x1{}, row + x));
    }
    Extremum block{0.0f, false, false};
    float lanes[4];
    StoreU(a4.best, lanes);
    const bool number4 = AnyLane(a4.number);
    const bool zero4 = AnyLane(a4.zero);
    for (float lane : lanes) Merge<kMin>(block, lane, number4 && lane == lane, zero4);
    Merge<kMin>(block, a1.best.v, AnyLane(a1.number), AnyLane(a1.zero));
#pragma omp critical(kit_plane_extreme)
    Merge<kMin>(total, block.best, block.anyNumber, block.preferredZero);
  });
  if (!total.anyNumber) {
    *result = std::nanf("");
  } else if (total.best == 0.0f) {
    const bool negative = kMin ? total.preferredZero : !total.preferredZero;
    *result = negative ? -0.0f : 0.0f;
  } else {
    *result = total.best;
  }
  return kStsNoErr;
}

}  // namespace

IppStatus PlaneMinimum32f(const float* src, int srcStep, ImageSize roi, float* result) noexcept {
  return Extreme<true>(src, srcStep, roi, result);
}

IppStatus PlaneMaximum32f(const float* src, int srcStep, ImageSize roi, float* result) noexcept {
  return Extreme<false>(src, srcStep, roi, result);
}
