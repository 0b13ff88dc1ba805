// Shared test helpers: plane builders, guard bands and ULP comparison.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "image/vx_image.h"

namespace testing_support {

// A float plane inside a larger buffer with a sentinel guard band around it, so tests can
// check that an operation wrote nothing outside its region.
class GuardedPlane {
 public:
  static constexpr float kSentinel = -12345.0f;
  static constexpr int kGuard = 16;  // floats on every side

  GuardedPlane(int width, int height, int stepFloats = 0)
      : width_(width), height_(height), stepFloats_(stepFloats > 0 ? stepFloats : width + 2 * kGuard) {
    buffer_.assign(size_t(stepFloats_) * (height + 2 * kGuard), kSentinel);
  }
  float* data() { return buffer_.data() + size_t(kGuard) * stepFloats_ + kGuard; }
  int step() const { return stepFloats_ * 4; }
  int width() const { return width_; }
  int height() const { return height_; }
  ImageSize size() const { return ImageSize{width_, height_}; }
  float& at(int x, int y) { return data()[size_t(y) * stepFloats_ + x]; }
  void Fill(const std::function<float(int, int)>& f) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) at(x, y) = f(x, y);
  }
  // True when every float outside the region still holds the sentinel.
  bool GuardIntact() const {
    for (size_t i = 0; i < buffer_.size(); ++i) {
      const long row = long(i / stepFloats_) - kGuard;
      const long col = long(i % stepFloats_) - kGuard;
      const bool inside = row >= 0 && row < height_ && col >= 0 && col < width_;
      if (!inside && buffer_[i] != kSentinel) return false;
    }
    return true;
  }
  // True when every float inside the region still holds the sentinel.
  bool RegionUntouched() {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (at(x, y) != kSentinel) return false;
    return true;
  }

 private:
  int width_, height_, stepFloats_;
  std::vector<float> buffer_;
};

// Fills every plane of an image with f(plane, x, y).
void FillImage(VxImage& img, const std::function<float(int, int, int)>& f);

// Distance in units in the last place between two finite floats of the same sign class.
int64_t UlpDistance(float a, float b);

// Bit-exact float equality, NaN equal to NaN.
bool SameBits(float a, float b);

// The IppStatus that call throws, or kStsNoErr when it returns.
IppStatus StatusOf(const std::function<void()>& call);

// The system's ids of the threads of a team of the current size.
std::set<long> TeamThreadIds();

// A file the build made for the tests (a module, a program): where the environment variable
// `variable` says, when it is set, so that a copy of the build can be tested where it
// lies; otherwise at `built`, the path the build gave it.
std::string BuiltFile(const char* variable, const char* built);

// `word` quoted for a POSIX shell, whatever it holds (spaces, quotes, $, newlines).
std::string ShellQuote(const std::string& word);

}  // namespace testing_support
