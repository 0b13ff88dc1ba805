// Per-plane arithmetic, lazy expressions, copies, pointwise math, thresholds and range
// stretching: every operation is one kit call per plane and pass. Kit statuses are not
// examined; a refused call (zero divisor, thresholds out of order) simply writes nothing.
//
// Loops run over the planes the images both have; every operand is settled against the
// destination (operands.h) before anything is allocated or written.
#include <algorithm>
#include <cmath>

#include "image/operands.h"
#include "image/vx_image.h"

namespace {

// Planes both images have.
inline int32_t Common(const VxImage& a, const VxImage& b) { return std::min(a.planes, b.planes); }

// Settles e's operands against dst before anything is allocated or written, and returns
// the number of planes the evaluation writes. With an empty dst the evaluation takes left's
// size and plane count, so right must cover left; otherwise both are read over dst's size
// in the planes all three have.
int32_t RequireOperands(const VxImage& dst, const ImageExpr& e) {
  if (e.left == nullptr || (e.kind == 0 ? e.scalarOp == nullptr
                                        : e.right == nullptr || e.imageOp == nullptr))
    operands::Refuse(kStsNullPtrErr);
  const VxImage& left = *e.left;
  const int32_t n = operands::RequireSourceFor(dst, left);
  if (e.kind == 0 || n == 0) return n;
  const VxImage& right = *e.right;
  operands::RequireNotEmpty(right);
  if (dst.IsEmpty()) {
    // The planes allocated beyond right's would never be written.
    operands::RequireCovers(right, left.planes, left.Size());
    return n;
  }
  const int32_t all = std::min(n, right.planes);
  operands::RequireCovers(right, all, dst.Size());
  return all;
}

// Evaluates e into dst's first n planes over dst's size. The kit takes the subtrahend and
// the divisor first, so right goes first and left second: the result is left op right. An
// operand that meets dst other than plane for plane is read from a copy.
void Evaluate(VxImage& dst, const ImageExpr& e, int32_t n) {
  if (operands::NothingToWrite(dst)) return;
  const ImageSize roi = dst.Size();
  const operands::Source left(*e.left, n, dst, n, true);
  if (e.kind == 0) {
    for (int32_t i = 0; i < n; ++i)
      (void)e.scalarOp(left->data[i], left->steps[i], e.scalar, dst.data[i], dst.steps[i], roi);
    return;
  }
  const operands::Source right(*e.right, n, dst, n, true);
  for (int32_t i = 0; i < n; ++i)
    (void)e.imageOp(right->data[i], right->steps[i], left->data[i], left->steps[i], dst.data[i],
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
  operands::RequireShape(img);
  for (int32_t i = 0; i < img.planes; ++i) (void)op(value, img.data[i], img.steps[i], img.Size());
}

// The source-to-destination operations without options share one shape. The kit reads each
// sample before it writes the same position, so src may be dst itself.
using PlaneToPlaneOp = IppStatus (*)(const float*, int, float*, int, ImageSize) noexcept;

void FromEachPlane(VxImage& dst, const VxImage& src, PlaneToPlaneOp op) {
  const int32_t n = operands::RequireSourceFor(dst, src);
  if (n == 0) return;
  dst.AllocateLikeIfEmpty(src);
  if (operands::NothingToWrite(dst)) return;
  const operands::Source from(src, n, dst, n, true);
  for (int32_t i = 0; i < n; ++i)
    (void)op(from->data[i], from->steps[i], dst.data[i], dst.steps[i], dst.Size());
}

// The planes an in-place operator with img reads of img and writes of dst, settled before
// anything is written. An empty dst does nothing; an empty img on a dst with planes is
// refused. 0: nothing to do.
int32_t RequireInPlaceOperand(const VxImage& dst, const VxImage& img, int32_t readPlanes) {
  operands::RequireShape(dst);
  operands::RequireShape(img);
  if (dst.IsEmpty()) return 0;
  operands::RequireNotEmpty(img);
  operands::RequireCovers(img, readPlanes, dst.Size());
  return operands::NothingToWrite(dst) ? 0 : readPlanes;
}

// srcDst op= src over the planes both have (the in-place two-image operators).
using TwoPlaneInPlaceOp = IppStatus (*)(const float*, int, float*, int, ImageSize) noexcept;

void WithImage(VxImage& dst, const VxImage& img, TwoPlaneInPlaceOp op) {
  const int32_t n = RequireInPlaceOperand(dst, img, Common(dst, img));
  if (n == 0) return;
  const operands::Source from(img, n, dst, n, true);
  for (int32_t i = 0; i < n; ++i)
    (void)op(from->data[i], from->steps[i], dst.data[i], dst.steps[i], dst.Size());
}

}  // namespace

// ---------------------------------------------------------------- expressions

ImageExpr VxImage::operator-() const& { return ScalarExpr(*this, -1.0f, ippiMulC_32f_C1R); }
ImageExpr VxImage::operator+(float v) const& { return ScalarExpr(*this, v, ippiAddC_32f_C1R); }
ImageExpr VxImage::operator-(float v) const& { return ScalarExpr(*this, v, ippiSubC_32f_C1R); }
ImageExpr VxImage::operator*(float v) const& { return ScalarExpr(*this, v, ippiMulC_32f_C1R); }
ImageExpr VxImage::operator/(float v) const& { return ScalarExpr(*this, v, DivideByConstant32f); }

ImageExpr VxImage::operator+(const VxImage& img) const& {
  return ImageImageExpr(*this, img, ippiAdd_32f_C1R);
}
ImageExpr VxImage::operator-(const VxImage& img) const& {
  return ImageImageExpr(*this, img, ippiSub_32f_C1R);
}
ImageExpr VxImage::operator*(const VxImage& img) const& {
  return ImageImageExpr(*this, img, ippiMul_32f_C1R);
}
ImageExpr VxImage::operator/(const VxImage& img) const& {
  return ImageImageExpr(*this, img, DividePlanes32f);
}

void VxImage::operator=(const ImageExpr& e) {
  const int32_t n = RequireOperands(*this, e);
  if (n == 0) return;
  AllocateLikeIfEmpty(*e.left);
  Evaluate(*this, e, n);
}

VxImage::VxImage(const ImageExpr& e) {
  // The empty-destination rule makes the image like e's left operand; a constructor that
  // throws runs no destructor, so what it allocated is released here.
  try {
    *this = e;
  } catch (...) {
    Release();
    throw;
  }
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
  // A one-plane image scales every plane. Plane 0 of this image, scaled first, may be that
  // plane itself: then the others must read a copy of it.
  if (RequireInPlaceOperand(*this, img, 1) == 0) return;
  const operands::Source from(img, 1, *this, planes, planes == 1);
  for (int32_t i = 0; i < planes; ++i)
    (void)ippiMul_32f_C1IR(from->data[0], from->steps[0], data[i], steps[i], Size());
}

void VxImage::operator/=(const VxImage& img) {
  const int32_t n = RequireInPlaceOperand(*this, img, Common(*this, img));
  if (n == 0) return;
  const operands::Source from(img, n, *this, n, true);
  for (int32_t i = 0; i < n; ++i)
    (void)DividePlanes32f(from->data[i], from->steps[i], data[i], steps[i], data[i], steps[i],
                          Size());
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
  const int32_t n = operands::RequireSourceFor(*this, src);
  if (n == 0) return;
  // exp(g ln v), each pass over every plane before the next. The later passes work on the
  // planes the first one wrote; a destination's further planes keep their pixels.
  LnFrom(src);
  VxImage view;
  VxImage& written = operands::LeadingPlanes(*this, n, view);
  written *= g;
  written.Exp();
}

void VxImage::CapFrom(const VxImage& src, float upper) {
  const int32_t n = operands::RequireSourceFor(*this, src);
  if (n == 0) return;
  AllocateLikeIfEmpty(src);
  if (operands::NothingToWrite(*this)) return;
  const operands::Source from(src, n, *this, n, true);
  for (int32_t i = 0; i < n; ++i)
    (void)ClampAbovePlane32f(from->data[i], from->steps[i], data[i], steps[i], Size(), upper);
}

void VxImage::ClampBelowFrom(const VxImage& src, float t) {
  const int32_t n = operands::RequireSourceFor(*this, src);
  if (n == 0) return;
  AllocateLikeIfEmpty(src);
  if (operands::NothingToWrite(*this)) return;
  const operands::Source from(src, n, *this, n, true);
  for (int32_t i = 0; i < n; ++i)
    (void)ClampBelowPlane32f(from->data[i], from->steps[i], data[i], steps[i], Size(), t);
}

void VxImage::ThresholdFrom(const VxImage& src, float thrLT, float valLT, float thrGT,
                            float valGT) {
  const int32_t n = operands::RequireSourceFor(*this, src);
  if (n == 0) return;
  AllocateLikeIfEmpty(src);
  if (operands::NothingToWrite(*this)) return;
  const operands::Source from(src, n, *this, n, true);
  for (int32_t i = 0; i < n; ++i)
    (void)ThresholdBothPlane32f(from->data[i], from->steps[i], data[i], steps[i], Size(), thrLT,
                                valLT, thrGT, valGT);
}

// ---------------------------------------------------------------- in place, one image

void VxImage::Sqrt() { SqrtFrom(*this); }
void VxImage::Ln() { LnFrom(*this); }
void VxImage::Abs() { AbsFrom(*this); }

void VxImage::Exp() {
  operands::RequireShape(*this);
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
  operands::RequireShape(*this);
  float v = std::nanf("");
  if (planes > 0) (void)PlaneMinimum32f(data[0], steps[0], Size(), &v);
  return v;
}

float VxImage::GetMax() const {
  operands::RequireShape(*this);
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
