// Per-plane arithmetic, lazy expressions, copies, pointwise math, thresholds and range
// stretching: every operation is one kit call per plane and pass. Kit statuses are not
// examined; a refused call (zero divisor, thresholds out of order) simply writes nothing.
//
// Loops never run past the planes an operand has: a smaller operand shortens the loop
// instead of reading a plane pointer that does not exist.
#include <algorithm>
#include <cmath>

#include "image/vx_image.h"

namespace {

// Planes both images have.
inline int32_t Common(const VxImage& a, const VxImage& b) { return std::min(a.planes, b.planes); }

// Evaluates e into dst, plane by plane over dst's planes. The kit takes the subtrahend and
// the divisor first, so right goes first and left second: the result is left op right.
void Evaluate(VxImage& dst, const ImageExpr& e) {
  const VxImage& left = *e.left;
  const ImageSize roi = dst.Size();
  if (e.kind == 0) {
    for (int32_t i = 0; i < Common(dst, left); ++i)
      (void)e.scalarOp(left.data[i], left.steps[i], e.scalar, dst.data[i], dst.steps[i], roi);
    return;
  }
  const VxImage& right = *e.right;
  const int32_t n = std::min(Common(dst, left), right.planes);
  for (int32_t i = 0; i < n; ++i)
    (void)e.imageOp(right.data[i], right.steps[i], left.data[i], left.steps[i], dst.data[i],
                    dst.steps[i], roi);
}

ImageExpr ScalarExpr(const VxImage& left, float v, ScalarPlaneOp op) {
  ImageExpr e{};
  e.kind = 0;
  e.left = const_cast<VxImage*>(&left);
  e.right = e.left;
  e.scalar = v;
  e.scalarOp = op;
  return e;
}

ImageExpr ImageImageExpr(const VxImage& left, const VxImage& right, ImagePlaneOp op) {
  ImageExpr e{};
  e.kind = 1;
  e.left = const_cast<VxImage*>(&left);
  e.right = const_cast<VxImage*>(&right);
  e.imageOp = op;
  return e;
}

// The in-place constant operations share one shape.
using ConstantInPlaceOp = IppStatus (*)(float, float*, int, ImageSize) noexcept;

void EachPlane(VxImage& img, ConstantInPlaceOp op, float value) {
  for (int32_t i = 0; i < img.planes; ++i) (void)op(value, img.data[i], img.steps[i], img.Size());
}

// The source-to-destination operations without options share one shape.
using PlaneToPlaneOp = IppStatus (*)(const float*, int, float*, int, ImageSize) noexcept;

void FromEachPlane(VxImage& dst, const VxImage& src, PlaneToPlaneOp op) {
  dst.AllocateLikeIfEmpty(src);
  for (int32_t i = 0; i < Common(dst, src); ++i)
    (void)op(src.data[i], src.steps[i], dst.data[i], dst.steps[i], dst.Size());
}

// srcDst op= src over img's planes (the in-place two-image operators).
using TwoPlaneInPlaceOp = IppStatus (*)(const float*, int, float*, int, ImageSize) noexcept;

void WithImage(VxImage& dst, const VxImage& img, TwoPlaneInPlaceOp op) {
  for (int32_t i = 0; i < Common(dst, img); ++i)
    (void)op(img.data[i], img.steps[i], dst.data[i], dst.steps[i], dst.Size());
}

}  // namespace

// ---------------------------------------------------------------- expressions

ImageExpr VxImage::operator-() const { return ScalarExpr(*this, -1.0f, ippiMulC_32f_C1R); }
ImageExpr VxImage::operator+(float v) const { return ScalarExpr(*this, v, ippiAddC_32f_C1R); }
ImageExpr VxImage::operator-(float v) const { return ScalarExpr(*this, v, ippiSubC_32f_C1R); }
ImageExpr VxImage::operator*(float v) const { return ScalarExpr(*this, v, ippiMulC_32f_C1R); }
ImageExpr VxImage::operator/(float v) const { return ScalarExpr(*this, v, DivideByConstant32f); }

ImageExpr VxImage::operator+(const VxImage& img) const {
  return ImageImageExpr(*this, img, ippiAdd_32f_C1R);
}
ImageExpr VxImage::operator-(const VxImage& img) const {
  return ImageImageExpr(*this, img, ippiSub_32f_C1R);
}
ImageExpr VxImage::operator*(const VxImage& img) const {
  return ImageImageExpr(*this, img, ippiMul_32f_C1R);
}
ImageExpr VxImage::operator/(const VxImage& img) const {
  return ImageImageExpr(*this, img, DividePlanes32f);
}

void VxImage::operator=(const ImageExpr& e) {
  AllocateLikeIfEmpty(*e.left);
  Evaluate(*this, e);
}

VxImage::VxImage(const ImageExpr& e) {
  Create(e.left->width, e.left->height, e.left->planes);
  Evaluate(*this, e);
}

// ---------------------------------------------------------------- in place

void VxImage::operator+=(float value) { EachPlane(*this, AddConstantInPlace32f, value); }
void VxImage::operator-=(float value) { EachPlane(*this, SubtractConstantInPlace32f, value); }
void VxImage::operator*=(float value) { EachPlane(*this, MultiplyConstantInPlace32f, value); }
void VxImage::operator/=(float value) { EachPlane(*this, DivideConstantInPlace32f, value); }

void VxImage::operator+=(const VxImage& img) { WithImage(*this, img, ippiAdd_32f_C1IR); }
void VxImage::operator-=(const VxImage& img) { WithImage(*this, img, ippiSub_32f_C1IR); }

void VxImage::operator*=(const VxImage& img) {
  if (img.planes != 1) {
    WithImage(*this, img, ippiMul_32f_C1IR);
    return;
  }
  // A one-plane image scales every plane.
  for (int32_t i = 0; i < planes; ++i)
    (void)ippiMul_32f_C1IR(img.data[0], img.steps[0], data[i], steps[i], Size());
}

void VxImage::operator/=(const VxImage& img) {
  for (int32_t i = 0; i < Common(*this, img); ++i)
    (void)DividePlanes32f(img.data[i], img.steps[i], data[i], steps[i], data[i], steps[i], Size());
}

// ---------------------------------------------------------------- from a source

void VxImage::CopyFrom(const VxImage& src) { FromEachPlane(*this, src, CopyPlane32f); }
void VxImage::SqrtFrom(const VxImage& src) { FromEachPlane(*this, src, SquareRootPlane32f); }
void VxImage::LnFrom(const VxImage& src) { FromEachPlane(*this, src, NaturalLogPlane32f); }
void VxImage::AbsFrom(const VxImage& src) { FromEachPlane(*this, src, AbsolutePlane32f); }

void VxImage::PowFrom(const VxImage& src, float g) {
  if (g == 1.0f) {
    CopyFrom(src);
    return;
  }
  // exp(g ln v), each pass over every plane before the next.
  LnFrom(src);
  *this *= g;
  Exp();
}

void VxImage::CapFrom(const VxImage& src, float upper) {
  AllocateLikeIfEmpty(src);
  for (int32_t i = 0; i < Common(*this, src); ++i)
    (void)ClampAbovePlane32f(src.data[i], src.steps[i], data[i], steps[i], Size(), upper);
}

void VxImage::ClampBelowFrom(const VxImage& src, float t) {
  AllocateLikeIfEmpty(src);
  for (int32_t i = 0; i < Common(*this, src); ++i)
    (void)ClampBelowPlane32f(src.data[i], src.steps[i], data[i], steps[i], Size(), t);
}

void VxImage::ThresholdFrom(const VxImage& src, float thrLT, float valLT, float thrGT,
                            float valGT) {
  AllocateLikeIfEmpty(src);
  for (int32_t i = 0; i < Common(*this, src); ++i)
    (void)ThresholdBothPlane32f(src.data[i], src.steps[i], data[i], steps[i], Size(), thrLT,
                                valLT, thrGT, valGT);
}

// ---------------------------------------------------------------- in place, one image

void VxImage::Sqrt() { SqrtFrom(*this); }
void VxImage::Ln() { LnFrom(*this); }
void VxImage::Abs() { AbsFrom(*this); }

void VxImage::Exp() {
  for (int32_t i = 0; i < planes; ++i) (void)ExponentialInPlace32f(data[i], steps[i], Size());
}

void VxImage::Pow(float g) {
  // g = 1 leaves every sample as it is, bit for bit.
  if (g == 1.0f) return;
  PowFrom(*this, g);
}

void VxImage::Threshold(float thrLT, float valLT, float thrGT, float valGT) {
  ThresholdFrom(*this, thrLT, valLT, thrGT, valGT);
}

void VxImage::Clamp(float upper) { Threshold(0.0f, 0.0f, upper, upper); }

// ---------------------------------------------------------------- plane 0 and ranges

// An image without planes has no samples: NaN.
float VxImage::GetMin() const {
  float v = std::nanf("");
  if (planes > 0) (void)PlaneMinimum32f(data[0], steps[0], Size(), &v);
  return v;
}

float VxImage::GetMax() const {
  float v = std::nanf("");
  if (planes > 0) (void)PlaneMaximum32f(data[0], steps[0], Size(), &v);
  return v;
}

void VxImage::StretchRange(float lo, float hi) {
  *this -= lo;
  // hi == lo makes d zero: the kit refuses it and every sample stays v - lo.
  const float d = hi - lo;
  *this /= d;
}

void VxImage::Normalize() { StretchRange(GetMin(), GetMax()); }
