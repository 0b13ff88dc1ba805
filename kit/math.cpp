// Square root, exponential, natural logarithm and absolute value of float planes. The
// exponential and logarithm are the polynomial kernels of vector_math.h, so every lane,
// vector or tail, rounds the same way. Warnings are gathered without branching.
#include "kit/internal/math_rows.h"
#include "kit/internal/pointwise.h"
#include "kit/internal/vector_math.h"
#include "kit/kit_core.h"
#include "kit/kit_math.h"

namespace {

using kit::MapRows;

// Shared by NaturalLogPlane32f and NaturalLogInPlace32f. It gathers two warning bits over the
// whole plane: 1u if any input equals zero, 2u if any is negative. A NaN compares false to both,
// so it raises neither.
IppStatus LogPlane(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst}, roi, {srcStep, dstStep})) return st;
  // When this holds, the eight-lane row kernel handles the leading groups of eight in each row.
  // Returning 0 instead leaves the whole row to the lane lambda.
  const bool wide = KitGetCodePath() >= kPathAvx2;
  const uint32_t flags = MapRows(
      src, srcStep, dst, dstStep, roi,
      [](auto v, auto& f) {
        using V = decltype(v);
        // The zero mask lines up with bit 1u and the negative mask with bit 2u, the same bits
        // LogRowAvx2 sets. Both paths therefore report the same way.
        f.first = f.first | Eq(v, Set(V{}, 0.0f));
        f.second = f.second | Lt(v, Set(V{}, 0.0f));
        return kit::LogLanes(v);
      },
      [wide](const float* s, float* d, int w, uint32_t& bits) {
        // LogRowAvx2 ORs its own bits into the row's flags and returns how many samples it wrote,
        // always a multiple of eight. The remainder goes to the lane lambda.
        return wide ? kit::LogRowAvx2(s, d, w, &bits) : 0;
      });
  // A negative input outranks a zero: a plane holding both returns the negative-argument status.
  // Results are still written for every pixel.
  if (flags & 2u) return kStsLnNegArg;
  if (flags & 1u) return kStsLnZeroArg;
  return kStsNoErr;
}

}  // namespace

IppStatus SquareRootPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                             ImageSize roi) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst}, roi, {srcStep, dstStep})) return st;
  const uint32_t flags = MapRows(src, srcStep, dst, dstStep, roi, [](auto v, auto& f) {
    using V = decltype(v);
    // NaN inputs are not flagged, because Lt is false for them.
    f.first = f.first | Lt(v, Set(V{}, 0.0f));
    return Sqrt(v);
  });
  // Any flagged lane turns into a warning status after all results are written.
  return flags ? kStsSqrtNegArg : kStsNoErr;
}

IppStatus ExponentialInPlace32f(float* srcDst, int srcDstStep, ImageSize roi) noexcept {
  if (IppStatus st = kit::CheckPlanes({srcDst}, roi, {srcDstStep})) return st;
  const bool wide = KitGetCodePath() >= kPathAvx2;
  MapRows(
      srcDst, srcDstStep, srcDst, srcDstStep, roi, [](auto v, auto&) { return kit::ExpLanes(v); },
      [wide](const float* s, float* d, int w, uint32_t&) {
        // The exponential raises no warnings, so the bits argument is ignored here.
        return wide ? kit::ExpRowAvx2(s, d, w) : 0;
      });
  return kStsNoErr;
}

IppStatus NaturalLogPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                             ImageSize roi) noexcept {
  return LogPlane(src, srcStep, dst, dstStep, roi);
}

IppStatus NaturalLogInPlace32f(float* srcDst, int srcDstStep, ImageSize roi) noexcept {
  // The same pointer and step serve as both source and destination. The map is element-wise, so
  // each value is read before its result lands in place.
  return LogPlane(srcDst, srcDstStep, srcDst, srcDstStep, roi);
}

IppStatus AbsolutePlane32f(const float* src, int srcStep, float* dst, int dstStep,
                           ImageSize roi) noexcept {
  if (IppStatus st = kit::CheckPlanes({src, dst}, roi, {srcStep, dstStep})) return st;
  // The absolute value cannot fail, so the flags MapRows returns are dropped.
  MapRows(src, srcStep, dst, dstStep, roi, [](auto v, auto&) { return Abs(v); });
  return kStsNoErr;
}

IppStatus AbsoluteInPlace32f(float* srcDst, int srcDstStep, ImageSize roi) noexcept {
  return AbsolutePlane32f(srcDst, srcDstStep, srcDst, srcDstStep, roi);
}
