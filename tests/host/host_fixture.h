// Shared pieces of the host-layer tests: images with recognisable samples and a plug-in
// instance bound to a stand-in host's record, for calling the layer's routines directly.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "host/plugin_main.h"
#include "standin_host/standin_host.h"

namespace host_testing {

// An image whose sample (x, y, plane) is value(x, y, plane), a number in [0, 1], stored at
// the depth's full scale (integers rounded).
template <class Value>
HostImage ImageFromValues(int width, int height, int planes, int depth, Value value) {
  HostImage image;
  image.Reset(width, height, planes, depth);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int p = 0; p < planes; ++p) {
        const double t = value(x, y, p);
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * size_t(planes) + size_t(p);
        if (depth == 8) image.samples[i] = uint8_t(t * 255.0 + 0.5);
        if (depth == 16) {
          const uint16_t v = uint16_t(t * 32768.0 + 0.5);
          std::memcpy(&image.samples[2 * i], &v, 2);
        }
        if (depth == 32) {
          const float v = float(t);
          std::memcpy(&image.samples[4 * i], &v, 4);
        }
      }
    }
  }
  return image;
}

// Samples vary with x, y and plane, and stay inside the depth's full scale.
inline HostImage PatternImage(int width, int height, int planes, int depth) {
  return ImageFromValues(width, height, planes, depth, [](int x, int y, int p) {
    return double((x * 7 + y * 13 + p * 29) % 101) / 100.0;
  });
}

// Whole-file helpers for the file tests; a missing file reads as empty.
inline std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// An entry point that does nothing, for hosts whose procedures a test calls directly.
inline void NoEntry(int16_t, void*, intptr_t*, int16_t*) {}

// A plug-in instance bound to a host's record, with its own result cell.
struct BoundInstance {
  explicit BoundInstance(StandInHost& host) {
    std::memset(&instance, 0, sizeof(instance));
    instance.resultCell = &result;
    instance.hostRecord = &host.record();
    SetCurrentHostRecord(&host.record());
  }
  int16_t result = 0;
  PluginInstance instance;
};

}  // namespace host_testing
