/*
 * Builds a three-plane, 16-bit image on the host's scale, where 32768 is full. The top half ramps
 * brightness from left to right and fades from grey into a hue sweep going down. The bottom half
 * is a grid of four columns by three rows of hue patches, each row brighter than the one above.
 */
#include "standin_host/sample_image.h"

#include <cmath>

namespace {

// Hue h in [0, 1) at full saturation and value.
void Hue(double h, double rgb[3]) {
  for (int c = 0; c < 3; ++c) {
    // Each channel is a shifted triangle wave over six sectors. For h = 0, red gets k = 5 and
    // value 1, green gets k = 3 and value 0, and blue gets k = 1 and value 0, which is pure red.
    const double k = std::fmod(h * 6.0 + (c == 0 ? 5.0 : c == 1 ? 3.0 : 1.0), 6.0);
    rgb[c] = 1.0 - std::fmax(0.0, std::fmin(std::fmin(k, 4.0 - k), 1.0));
  }
}

}  // namespace

HostImage MakeSampleImage(int width, int height) {
  HostImage image;
  image.Reset(width, height, 3, 16);
  auto* s = reinterpret_cast<uint16_t*>(image.samples.data());
  const int half = height / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double rgb[3];
      if (y < half) {
        // Brightness ramps left to right; the colour mix fades in towards the bottom.
        const double v = double(x) / (width - 1);
        const double mix = double(y) / half;
        Hue(double(x) / width, rgb);
        for (double& c : rgb) c = v * (1.0 - mix) + v * c * mix;
      } else {
        const int column = x * 4 / width;
        // row is 0, 1 or 2, so level is 0.3, 0.65 or 1.0 of full scale.
        const int row = (y - half) * 3 / (height - half);
        Hue(column / 4.0 + row / 12.0, rgb);
        const double level = 0.3 + 0.35 * row;
        for (double& c : rgb) c *= level;
      }
      uint16_t* p = s + (size_t(y) * width + x) * 3;
      // Every rgb value lies in [0, 1], so samples stay within 0..32768.
      for (int c = 0; c < 3; ++c) p[c] = uint16_t(std::lround(rgb[c] * 32768.0));
    }
  }
  return image;
}
