// A one-dimensional kernel of odd length for the separable convolutions of VxImage.
#pragma once

#include <cstdint>

class Kernel1D {
 public:
  int32_t radius = 0;      // the kernel covers offsets -radius .. radius
  int32_t size = 1;        // 2 * radius + 1 taps
  int32_t sigma = 0;       // the Gaussian width it was built with; 0 for wrapped taps
  float* values = nullptr; // tap k weighs offset k - radius
  bool owns = false;       // true when this record allocated `values`

  // Builds 2 * radius + 1 taps. Not Gaussian: 0.25 at both ends and 0.5 in the centre, in
  // that order, so radius 0 leaves the single tap at 0.25. Gaussian: expf(-x*x / (2*s*s))
  // with s = sigma, normalised to sum 1 in single precision (sigma 0 gives NaN taps).
  // Both constructors refuse a negative radius, or one whose tap count would not fit an
  // int, with IppStatus kStsKernelSizeErr.
  Kernel1D(bool gaussian, int radius, int sigma);
  // Wraps the caller's 2 * radius + 1 taps, which must outlive this record.
  Kernel1D(float* values, int radius);

  // Copying would make two owners of one tap array; a move hands ownership over and
  // leaves the source empty (no taps, not owning).
  Kernel1D(const Kernel1D&) = delete;
  Kernel1D& operator=(const Kernel1D&) = delete;
  Kernel1D(Kernel1D&& other) noexcept;
  Kernel1D& operator=(Kernel1D&& other) noexcept;
  ~Kernel1D();
};
