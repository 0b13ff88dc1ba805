// Arithmetic with constants and between planes. Division by a constant multiplies by the
// single-precision reciprocal, so in-place and expression forms round identically; the
// division of two planes is a true division and reports zero divisors as a warning.
#include "kit/internal/pointwise.h"
#include "kit/kit_arith.h"

namespace {

using kit::MapRows;
using kit::MapRows2;

// dst = op(second, first) with `first` the kit's first operand.
template <class Op>
IppStatus TwoPlanes(const float* first, int firstStep, const float* second, int secondStep,
                    float* dst, int dstStep, ImageSize roi, Op op) noexcept {
  // Validates all three pointers and steps against roi before any row is touched, and returns a
  // nonzero status unchanged.
  if (IppStatus st =
          kit::CheckPlanes({first, second, dst}, roi, {firstStep, secondStep, dstStep}))
    return st;
  // The kernel swaps the operands, so the result is op(second, first). For ippiSub_32f_C1R with
  // src1 = 3 and src2 = 10, dst gets 10 - 3 = 7. The flag accumulator is ignored here.
  MapRows2(first, firstStep, second, secondStep, dst, dstStep, roi,
           [op](auto a, auto b, auto&) { return op(b, a); });
  return kStsNoErr;
}

// These are generic lambdas, so one op serves whatever operand types the row mappers pass.
constexpr auto kAdd = [](auto a, auto b) { return a + b; };
constexpr auto kSub = [](auto a, auto b) { return a - b; };
constexpr auto kMul = [](auto a, auto b) { return a * b; };

}  // namespace

IppStatus ippiAddC_32f_C1R(const float* src, int srcStep, float value, float* dst, int dstStep,
                           ImageSize roi) noexcept {
  return kit::MapWithConstant(src, srcStep, value, dst, dstStep, roi, kAdd);
}

IppStatus ippiSubC_32f_C1R(const float* src, int srcStep, float value, float* dst, int dstStep,
                           ImageSize roi) noexcept {
  return kit::MapWithConstant(src, srcStep, value, dst, dstStep, roi, kSub);
}

IppStatus ippiMulC_32f_C1R(const float* src, int srcStep, float value, float* dst, int dstStep,
                           ImageSize roi) noexcept {
  return kit::MapWithConstant(src, srcStep, value, dst, dstStep, roi, kMul);
}

IppStatus DivideByConstant32f(const float* src, int srcStep, float value, float* dst,
                              int dstStep, ImageSize roi) noexcept {
  // The planes are checked first, so a null pointer or bad size is reported before a zero divisor.
  if (IppStatus st = kit::CheckPlanes({src, dst}, roi, {srcStep, dstStep})) return st;
  // Returns before the reciprocal is formed, since 1.0f / 0.0f would be an infinity; no output is
  // written.
  if (value == 0.0f) return kit::KitError(kStsDivByZeroErr);
  // The reciprocal is rounded to float once. With value = 3, each result is x times the
  // single-precision 1/3, which can differ in the last bit from a true x / 3.
  return kit::MapWithConstant(src, srcStep, 1.0f / value, dst, dstStep, roi, kMul);
}

IppStatus AddConstantInPlace32f(float value, float* srcDst, int srcDstStep,
                                ImageSize roi) noexcept {
  // The same buffer and step serve as source and destination, so statuses and rules are those of
  // ippiAddC_32f_C1R.
  return ippiAddC_32f_C1R(srcDst, srcDstStep, value, srcDst, srcDstStep, roi);
}

IppStatus SubtractConstantInPlace32f(float value, float* srcDst, int srcDstStep,
                                     ImageSize roi) noexcept {
  return ippiSubC_32f_C1R(srcDst, srcDstStep, value, srcDst, srcDstStep, roi);
}

IppStatus MultiplyConstantInPlace32f(float value, float* srcDst, int srcDstStep,
                                     ImageSize roi) noexcept {
  return ippiMulC_32f_C1R(srcDst, srcDstStep, value, srcDst, srcDstStep, roi);
}

IppStatus DivideConstantInPlace32f(float value, float* srcDst, int srcDstStep,
                                   ImageSize roi) noexcept {
  // This goes through DivideByConstant32f, so a zero value is still an error in place.
  return DivideByConstant32f(srcDst, srcDstStep, value, srcDst, srcDstStep, roi);
}

IppStatus ippiAdd_32f_C1R(const float* src1, int src1Step, const float* src2, int src2Step,
                          float* dst, int dstStep, ImageSize roi) noexcept {
  return TwoPlanes(src1, src1Step, src2, src2Step, dst, dstStep, roi, kAdd);
}

IppStatus ippiSub_32f_C1R(const float* src1, int src1Step, const float* src2, int src2Step,
                          float* dst, int dstStep, ImageSize roi) noexcept {
  return TwoPlanes(src1, src1Step, src2, src2Step, dst, dstStep, roi, kSub);
}

IppStatus ippiMul_32f_C1R(const float* src1, int src1Step, const float* src2, int src2Step,
                          float* dst, int dstStep, ImageSize roi) noexcept {
  return TwoPlanes(src1, src1Step, src2, src2Step, dst, dstStep, roi, kMul);
}

IppStatus DividePlanes32f(const float* divisor, int divisorStep, const float* dividend,
                          int dividendStep, float* dst, int dstStep, ImageSize roi) noexcept {
  if (IppStatus st = kit::CheckPlanes({divisor, dividend, dst}, roi,
                                      {divisorStep, dividendStep, dstStep}))
    return st;
  // The divisor plane is the first operand and the dividend the second, so each pixel gets
  // dividend / divisor.
  const uint32_t flags = MapRows2(divisor, divisorStep, dividend, dividendStep, dst, dstStep,
                                  roi, [](auto d, auto n, auto& f) {
                                    using V = decltype(d);
                                    // A lane whose divisor equals zero sets bits in the
                                    // accumulator. The quotient is still written, giving the IEEE
                                    // infinity or NaN.
                                    f.first = f.first | Eq(d, Set(V{}, 0.0f));
                                    return n / d;
                                  });
  // Any zero divisor yields kStsDivByZero only after the whole region is written, unlike the
  // constant form's error.
  return flags ? kStsDivByZero : kStsNoErr;
}

IppStatus ippiAdd_32f_C1IR(const float* src, int srcStep, float* srcDst, int srcDstStep,
                           ImageSize roi) noexcept {
  return ippiAdd_32f_C1R(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, roi);
}

IppStatus ippiSub_32f_C1IR(const float* src, int srcStep, float* srcDst, int srcDstStep,
                           ImageSize roi) noexcept {
  // src is the first operand and srcDst the second, so srcDst becomes srcDst - src.
  return ippiSub_32f_C1R(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, roi);
}

IppStatus ippiMul_32f_C1IR(const float* src, int srcStep, float* srcDst, int srcDstStep,
                           ImageSize roi) noexcept {
  return ippiMul_32f_C1R(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, roi);
}

IppStatus ReverseDivideVectorInPlace32f(float value, float* srcDst, int len) noexcept {
  // The null check comes before the length check.
  if (srcDst == nullptr) return kit::KitError(kStsNullPtrErr);
  if (len <= 0) return kit::KitError(kStsSizeErr);
  const auto kernel = [value](auto x, auto& f) {
    using V = decltype(x);
    f.first = f.first | Eq(x, Set(V{}, 0.0f));
    // value is broadcast to the lane type, so each element x becomes value / x. Zero elements are
    // flagged but still divided.
    return Set(V{}, value) / x;
  };
  // Full rows of kRow samples, so the work can be shared between threads, then the rest.
  constexpr int kRow = 4096;
  // The vector is viewed as fullRows contiguous rows of kRow floats, with a row step of kRow * 4
  // bytes. For len = 10000, fullRows = 2 covers 8192 elements and rest = 1808.
  const int fullRows = len / kRow;
  uint32_t flags = 0;
  // Skipped when len < 4096, so no zero-height plane is mapped.
  if (fullRows > 0)
    flags |= MapRows(srcDst, kRow * 4, srcDst, kRow * 4, ImageSize{kRow, fullRows}, kernel);
  const int rest = len - fullRows * kRow;
  // Skipped when len is a multiple of kRow.
  if (rest > 0) {
    // Widening to size_t keeps the offset from overflowing int. The tail is mapped as one row of
    // rest floats.
    float* tail = srcDst + size_t(fullRows) * kRow;
    flags |= MapRows(tail, rest * 4, tail, rest * 4, ImageSize{rest, 1}, kernel);
  }
  // Flags from both parts are ORed, so a zero element anywhere gives the warning status.
  return flags ? kStsDivByZero : kStsNoErr;
}
