// The recursive Gaussian: an order-3 IIR filter run forward and backward along every row
// and then, on a transposed copy, along every column, so that its cost per pixel does not
// depend on sigma. Each line starts and ends in the steady state of a constant signal
// equal to its edge sample. Also the two high-pass detail operations.
#include <omp.h>

#include <algorithm>
#include <cmath>

#include "image/operands.h"
#include "image/parallel_for.h"
#include "image/recursive_gaussian.h"
#include "image/row_kernels.h"
#include "image/vx_image.h"

RecursiveGaussianCoefficients ComputeRecursiveGaussianCoefficients(double sigma) {
  RecursiveGaussianCoefficients c{};
  const double q = sigma <= 2.5 ? 3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * sigma)
                                : 0.98711 * sigma - 0.9633;
  c.q = q;
  c.b0 = ((0.422205 * q + 1.4281) * q + 2.44413) * q + 1.57825;
  c.b1 = ((1.26661 * q + 2.85619) * q + 2.44413) * q;
  c.b2 = (-1.26661 * q - 1.4281) * q * q;
  c.b3 = 0.422205 * q * q * q;
  c.B = 1 - ((c.b1 + c.b2) + c.b3) / c.b0;
  c.B2 = c.B * c.B;
  const double A1 = c.b1 / c.b0, A2 = c.b2 / c.b0, A3 = c.b3 / c.b0;
  c.A1 = A1;
  c.A2 = A2;
  c.A3 = A3;
  c.E = 1 - ((A1 + A2) + A3);
  const double h = 1 / ((1 + A1 - A2 + A3) * (1 - A1 - A2 - A3) * (1 + A2 + (A1 - A3) * A3));
  c.M[0][0] = h * (1 - A2 - A1 * A3 - A3 * A3);
  c.M[0][1] = h * (A1 + A3) * (A2 + A1 * A3);
  c.M[0][2] = h * A3 * (A1 + A2 * A3);
  c.M[1][0] = h * (A1 + A2 * A3);
  c.M[1][1] = h * (1 - A2) * (A2 + A1 * A3);
  c.M[1][2] = h * A3 * (1 - A2 - A1 * A3 - A3 * A3);
  c.M[2][0] = h * (A1 * A1 + A1 * A3 + A2 - A2 * A2);
  c.M[2][1] = h * (A1 * A2 + A3 - A2 * A3 - A1 * A3 * A3 - A3 * A3 * A3 + A2 * A2 * A3);
  c.M[2][2] = h * A3 * (A1 + A2 * A3);
  const double forward[8] = {1, 0, 0, 0, 1, -A1, -A2, -A3};
  const double backward[8] = {c.B2, 0, 0, 0, 1, -A1, -A2, -A3};
  std::copy(forward, forward + 8, c.forward);
  std::copy(backward, backward + 8, c.backward);
  return c;
}

namespace {

// The forward and backward IIR states of one thread's lines.
class IirPair {
 public:
  explicit IirPair(const RecursiveGaussianCoefficients& c) {
    if (CreateIirState64f(c.forward, 3, nullptr, &forward_) != kStsNoErr) throw NO_MEMORY_ERROR{};
    if (CreateIirState64f(c.backward, 3, nullptr, &backward_) != kStsNoErr) {
      FreeIirState64f(forward_);
      throw NO_MEMORY_ERROR{};
    }
  }
  IirPair(const IirPair&) = delete;
  IirPair& operator=(const IirPair&) = delete;
  ~IirPair() {
    FreeIirState64f(forward_);
    FreeIirState64f(backward_);
  }

  // One line of at least three samples, in place.
  void Filter(float* x, int w, const RecursiveGaussianCoefficients& c) const {
    const double G = double(x[0]) / c.E;
    const double start[3] = {(c.A1 + c.A2 + c.A3) * G, (c.A2 + c.A3) * G, c.A3 * G};
    SetIirDelayLine64f(forward_, start);
    const double X = x[w - 1];
    IirFilterInPlace64f(x, w, forward_);
    ReverseVectorInPlace32f(x, w);
    // Triggs and Sdika: the backward pass starts where a constant continuation of X beyond
    // the end would have left it.
    const double U = X / c.E, V = U / c.E;
    const double e0 = double(x[0]) - U, e1 = double(x[1]) - U, e2 = double(x[2]) - U;
    const double P = c.M[0][0] * e0 + c.M[0][1] * e1 + c.M[0][2] * e2 + V;
    const double Q = c.M[1][0] * e0 + c.M[1][1] * e1 + c.M[1][2] * e2 + V;
    const double R = c.M[2][0] * e0 + c.M[2][1] * e1 + c.M[2][2] * e2 + V;
    const double J = c.B2 * P;
    const double end[3] = {c.A1 * J + c.A2 * (c.B2 * Q) + c.A3 * (c.B2 * R),
                           c.A2 * J + c.A3 * (c.B2 * Q), c.A3 * J};
    SetIirDelayLine64f(backward_, end);
    x[0] = float(J);
    if (w > 1) IirFilterInPlace64f(x + 1, w - 1, backward_);
    ReverseVectorInPlace32f(x, w);
  }

  // Any line: one or two samples are extended to three with the last sample, which is
  // the constant continuation the boundary step assumes anyway.
  void FilterAny(float* x, int w, const RecursiveGaussianCoefficients& c) const {
    if (w >= 3) {
      Filter(x, w, c);
      return;
    }
    float line[3] = {x[0], x[w - 1], x[w - 1]};
    Filter(line, 3, c);
    std::copy(line, line + w, x);
  }

 private:
  IirState64f* forward_ = nullptr;
  IirState64f* backward_ = nullptr;
};

// Every row of a plane through the line filter, rows split over threads.
void FilterRows(float* plane, int step, int rows, int w, const RecursiveGaussianCoefficients& c) {
  const int blocks = std::clamp(int(int64_t(rows) * w / 65536), 1,
                                std::min(omp_get_max_threads(), rows));
  tessarin::ParallelFor(0, blocks, [&](int b) {
    const IirPair iir(c);
    const int y0 = int(int64_t(rows) * b / blocks), y1 = int(int64_t(rows) * (b + 1) / blocks);
    for (int y = y0; y < y1; ++y) iir.FilterAny(plane + std::ptrdiff_t(y) * (step / 4), w, c);
  });
}

// Coefficients the double-precision filter can run on. Far past sigma 1e10 the gain and the
// steady-state divisor are lost to rounding (zero, negative or NaN), and an infinite sigma
// makes every coefficient NaN.
bool Usable(const RecursiveGaussianCoefficients& c) {
  bool finite = std::isfinite(c.q) && std::isfinite(c.B2) && std::isfinite(c.A1) &&
                std::isfinite(c.A2) && std::isfinite(c.A3);
  for (const auto& row : c.M)
    for (double m : row) finite = finite && std::isfinite(m);
  return finite && c.B > 0 && c.E > 0;
}

}  // namespace

void RecursiveGaussianBlur(VxImage& dst, const VxImage& src, double sigma) {
  const RecursiveGaussianCoefficients c = ComputeRecursiveGaussianCoefficients(sigma);
  // A non-positive q is the identity filter (and a negative one no filter at all).
  const bool identity = !(c.q > 0);
  if (!identity && !Usable(c)) throw IppStatus(kStsBadArgErr);
  // The loop runs over dst's planes, each read from src over dst's size.
  operands::RequireSourceForEveryPlane(dst, src);
  dst.AllocateLikeIfEmpty(src);
  if (operands::NothingToWrite(dst)) return;
  // Each plane is copied into place before it is filtered, so only other overlaps need a copy.
  const operands::Source in(src, dst.planes, dst, dst.planes, true);
  const ImageSize size = dst.Size();
  if (identity) {
    for (int32_t l = 0; l < dst.planes; ++l)
      CopyPlane32f(in->data[l], in->steps[l], dst.data[l], dst.steps[l], size);
    return;
  }
  VxImage t(dst.height, dst.width, 1);
  for (int32_t l = 0; l < dst.planes; ++l) {
    CopyPlane32f(in->data[l], in->steps[l], dst.data[l], dst.steps[l], size);
    FilterRows(dst.data[l], dst.steps[l], dst.height, dst.width, c);
    TransposePlane32f(dst.data[l], dst.steps[l], t.data[0], t.steps[0], size);
    FilterRows(t.data[0], t.steps[0], t.height, t.width, c);
    TransposePlane32f(t.data[0], t.steps[0], dst.data[l], dst.steps[l], t.Size());
  }
}

void VxImage::HighPassFrom(const VxImage& src, float sigma) {
  // The half is added over this image's planes and size, and the blur reads src over them.
  if (operands::RequireSourceFor(*this, src) == 0) return;
  if (!IsEmpty() && planes != src.planes) operands::Refuse(kStsSizeErr);
  // An empty this is allocated like src by the blur.
  const operands::Source in(src, src.planes, *this, planes, true);
  // Half the source, taken before the blur in case this image is the source.
  VxImage half(src.width, src.height, src.planes);
  for (int32_t i = 0; i < half.planes; ++i)
    ippiMulC_32f_C1R(src.data[i], src.steps[i], 0.5f, half.data[i], half.steps[i], half.Size());
  GaussianBlurScaled(*in, sigma, 4);
  for (int32_t i = 0; i < planes; ++i) MultiplyConstantInPlace32f(-1.0f, data[i], steps[i], Size());
  for (int32_t i = 0; i < planes; ++i) AddConstantInPlace32f(1.0f, data[i], steps[i], Size());
  for (int32_t i = 0; i < planes; ++i) MultiplyConstantInPlace32f(0.5f, data[i], steps[i], Size());
  for (int32_t i = 0; i < half.planes; ++i)
    ippiAdd_32f_C1IR(half.data[i], half.steps[i], data[i], steps[i], Size());
}

void VxImage::HighPassFilterPs(const VxImage& src, float sigma, int k) {
  // The blur would overwrite the source before the difference reads it.
  if (!IsEmpty() && src.planes > 0 && data[0] == src.data[0]) operands::Refuse(kStsBadArgErr);
  // The blur runs over this image's planes, the difference over plane 0 and its size.
  const operands::Shape out = operands::RequireSourceForEveryPlane(*this, src);
  if (src.IsEmpty()) return;
  // Any other overlap would be overwritten by the blur as well. An empty this is allocated
  // like src by the blur.
  const operands::Source in(src, out.planes, *this, planes, false);
  const VxImage& from = *in;
  GaussianBlurScaled(from, sigma, k);
  // The row kernel stores whole aligned groups of four with one stride for all three
  // buffers: a plane that cannot take that goes through an owned plane (the same bits).
  int32_t stride = steps[0] / 4;
  float* target = data[0];
  VxImage work, origCopy;
  if (!operands::RowKernelFits(*this, 1, width, stride)) {
    work.Create(width, height, 1);
    CopyPlane32f(data[0], steps[0], work.data[0], work.steps[0], Size());
    target = work.data[0];
    stride = work.steps[0] / 4;
  }
  const float* orig = from.data[0];
  if (!operands::RowKernelFits(from, 1, width, stride)) {
    origCopy.Create(width, height, 1);
    CopyPlane32f(from.data[0], from.steps[0], origCopy.data[0], origCopy.steps[0], Size());
    orig = origCopy.data[0];
  }
  HighPassFilterPsAuxVx(target, orig, target, height, width, stride);
  if (!work.IsEmpty()) CopyPlane32f(work.data[0], work.steps[0], data[0], steps[0], Size());
}
