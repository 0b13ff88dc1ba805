// Files the stand-in host reads: PGM/PPM, PFM and PNG headers and bodies. A file is
// either refused with a message or read into an image whose shape matches its samples.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "standin_host/image_io.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void ReadOnce(const uint8_t* data, size_t size) {
  HostImage image;
  std::string error;
  if (!ReadImageMemory(data, size, &image, &error)) {
    Check(!error.empty());
    Check(image.width == 0 && image.samples.empty());
    return;
  }
  Check(image.width > 0 && image.height > 0);
  Check(image.planes >= 1 && image.planes <= 4);
  Check(image.depth == 8 || image.depth == 16 || image.depth == 32);
  Check(image.samples.size() == image.RowBytes() * size_t(image.height));
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A copy of a PNG whose chunk checksums are made right, so that mutations reach the
// chunks' contents instead of stopping at the first checksum. False when nothing changed.
bool RepairPngChecksums(std::vector<uint8_t>* png) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png->size() < 8 || std::memcmp(png->data(), kSignature, 8) != 0) return false;
  bool changed = false;
  size_t pos = 8;
  while (pos + 12 <= png->size()) {
    uint8_t* chunk = png->data() + pos;
    const uint32_t length = BigEndian32(chunk);
    if (length > png->size() - pos - 12) break;
    const uint32_t crc = uint32_t(crc32(0, chunk + 4, uInt(length + 4)));
    uint8_t* stored = chunk + 8 + length;
    if (BigEndian32(stored) != crc) {
      for (int b = 0; b < 4; ++b) stored[b] = uint8_t(crc >> (24 - 8 * b));
      changed = true;
    }
    pos += 12 + size_t(length);
  }
  return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOnce(data, size);
  std::vector<uint8_t> repaired(data, data + size);
  if (RepairPngChecksums(&repaired)) ReadOnce(repaired.data(), repaired.size());
  return 0;
}
