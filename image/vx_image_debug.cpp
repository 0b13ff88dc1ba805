// Debugging aids: a test pattern drawn into every plane, a text dump of plane 0 and the
// one-plane debug constructor. The dump goes to one process-wide debug stream.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "image/vx_image.h"

namespace {

std::mutex gStreamMutex;
std::FILE* gStream = nullptr;  // nullptr: standard error

std::FILE* CurrentStream() { return gStream != nullptr ? gStream : stderr; }

// The standard streams belong to the process: flushed, never closed.
void CloseStream(std::FILE* s) {
  if (s == stderr || s == stdout)
    std::fflush(s);
  else
    std::fclose(s);
}

void CloseDebugStream() {
  std::lock_guard<std::mutex> lock(gStreamMutex);
  CloseStream(CurrentStream());
  gStream = nullptr;
}

}  // namespace

void VxImage::SetDebugStream(std::FILE* stream) {
  std::lock_guard<std::mutex> lock(gStreamMutex);
  if (gStream != nullptr && gStream != stream) CloseStream(gStream);
  gStream = stream;
}

VxImage::VxImage(DebugPlaneTag, int32_t w, int32_t h) {
  Create(w, h, 1);
  CloseDebugStream();
}

void VxImage::DumpText() const {
  std::lock_guard<std::mutex> lock(gStreamMutex);
  std::FILE* s = CurrentStream();
  const bool hasPlane = planes > 0 && data != nullptr;
  const int32_t h = hasPlane ? std::max(height, 0) : 0;
  const int32_t w = hasPlane ? std::max(width, 0) : 0;
  std::fprintf(s, "%u\n", unsigned(h));
  std::fprintf(s, "%u\n", unsigned(w));
  std::fprintf(s, "1\n");
  for (int32_t y = 0; y < h; ++y) {
    const float* row = data[0] + std::ptrdiff_t(y) * (steps[0] / 4);
    for (int32_t x = 0; x < w; ++x) std::fprintf(s, "%1.30f\n", double(row[x]));
  }
  CloseStream(s);
  gStream = nullptr;
}

void VxImage::DrawTestPattern(int thickness) {
  if (thickness < 1 || planes < 1 || width < 1 || height < 1) return;
  const int32_t w = width, h = height;
  // Columns outside the row are dropped, so any thickness stays inside the planes.
  auto paint = [&](int32_t row, int64_t first, int64_t count) {
    const int64_t begin = std::max<int64_t>(first, 0);
    const int64_t end = std::min<int64_t>(first + count, w);
    for (int32_t p = 0; p < planes; ++p) {
      float* r = data[p] + std::ptrdiff_t(row) * (steps[p] / 4);
      for (int64_t x = begin; x < end; ++x) r[x] = 0.5f;
    }
  };
  const float c = float(w) / float(h);
  const float reach = float(thickness) + c;
  // The band moves right by c a row only while the moved band would still end before w.
  float x = 0.0f;
  for (int32_t i = 0; i < h; ++i) {
    paint(i, int64_t(x), thickness);
    if (float(w) > x + reach) x += c;
  }
  x = 0.0f;
  for (int32_t i = h - 1; i >= 0; --i) {
    paint(i, int64_t(x), thickness);
    if (float(w) > x + reach) x += c;
  }
  for (int32_t i = h - 1; i >= 0; --i) paint(i, int64_t(w / 2) + 1, int64_t(thickness) - 1);
}
