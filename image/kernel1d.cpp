// Kernel1D taps and ownership.
#include "image/kernel1d.h"

#include <cmath>
#include <utility>

#include "kit/kit.h"

namespace {

// 2r + 1, refused when r is negative or the count would not fit an int.
int32_t TapCount(int r) {
  if (r < 0 || r > (INT32_MAX - 1) / 2) throw IppStatus(kStsKernelSizeErr);
  return 2 * r + 1;
}

}  // namespace

Kernel1D::Kernel1D(bool gaussian, int r, int s) : radius(r), size(TapCount(r)), sigma(s) {
  values = new float[size_t(size)]();
  owns = true;
  if (!gaussian) {
    // Written in this order, so with radius 0 the last write (0.25) wins.
    values[0] = 0.25f;
    values[r] = 0.5f;
    values[size - 1] = 0.25f;
    return;
  }
  // Integer products, taken in 64 bits so that wide kernels and sigmas stay exact.
  const float s2 = float(int64_t(s) * s);
  const float d = s2 + s2;
  float sum = 0.0f;
  for (int k = 0; k < size; ++k) {
    const int64_t x = int64_t(k) - r;
    values[k] = expf(float(-(x * x)) / d);
    sum += values[k];
  }
  for (int k = 0; k < size; ++k) values[k] /= sum;
}

Kernel1D::Kernel1D(float* taps, int r) : radius(r), size(TapCount(r)), values(taps) {}

Kernel1D::Kernel1D(Kernel1D&& other) noexcept
    : radius(other.radius),
      size(other.size),
      sigma(other.sigma),
      values(std::exchange(other.values, nullptr)),
      owns(std::exchange(other.owns, false)) {}

Kernel1D& Kernel1D::operator=(Kernel1D&& other) noexcept {
  if (this != &other) {
    if (owns) delete[] values;
    radius = other.radius;
    size = other.size;
    sigma = other.sigma;
    values = std::exchange(other.values, nullptr);
    owns = std::exchange(other.owns, false);
  }
  return *this;
}

Kernel1D::~Kernel1D() {
  if (owns) delete[] values;
}
