// Random fills and bit-exact comparison of whole images, for the filter tests.
#pragma once

#include <random>

#include "tests/support/test_support.h"

namespace testing_support {

inline float Px(const VxImage& img, int p, int x, int y) { return img.GetPixel(p, x, y); }

// Every sample uniform in [0, 1), from a fixed seed.
inline void FillRandom(VxImage& img, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  FillImage(img, [&](int, int, int) { return dist(rng); });
}

// Same plane count, size and bits in every pixel.
inline bool SameImage(const VxImage& a, const VxImage& b) {
  if (a.planes != b.planes || a.width != b.width || a.height != b.height) return false;
  for (int p = 0; p < a.planes; ++p)
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        if (!SameBits(Px(a, p, x, y), Px(b, p, x, y))) return false;
  return true;
}

}  // namespace testing_support
