// The stand-in host's images and their files: binary PGM/PPM (P5, P6), PFM (Pf, PF) and
// PNG (8- and 16-bit grey or RGB, with or without alpha).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An interleaved image as the host holds it. 16-bit samples use the host's full scale 32768;
// 32-bit samples are floats. Rows are packed: width * planes samples each.
struct HostImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 0;
  int32_t depth = 8;  // bits per sample: 8, 16 or 32
  std::vector<uint8_t> samples;

  int32_t SampleBytes() const { return depth / 8; }
  size_t RowBytes() const { return size_t(width) * size_t(planes) * size_t(SampleBytes()); }
  // Sets the shape and zero-fills the samples.
  void Reset(int32_t w, int32_t h, int32_t p, int32_t bits);
};

// Largest image the readers accept, in samples (keeps every byte count inside int32 rows
// and far from overflow).
constexpr uint64_t kMaxImageSamples = uint64_t(1) << 31;

// A file value v of maxval m (256..65535) in the host's 16-bit scale: round(v * 32768 / m).
uint16_t FileToHost16(uint32_t v, uint32_t maxval);
// A host 16-bit sample leaving as a 16-bit file value: min(65535, round(s * 65535 / 32768)).
uint16_t HostToFile16(uint32_t s);

// Reads PGM/PPM, PFM or PNG, recognised by content. False with *error on an unreadable,
// truncated, malformed or unsupported file; sizes are checked before anything is allocated.
bool ReadImageFile(const std::string& path, HostImage* image, std::string* error);
// The same for a file's bytes already in memory.
bool ReadImageMemory(const uint8_t* data, size_t size, HostImage* image, std::string* error);

// Writes a one-plane image in the format of the path's extension (.pgm, .pfm, .png): 8-bit
// and 16-bit samples as 8-bit and 16-bit files; float samples only as .pfm; .pfm takes 8- and
// 16-bit samples divided by their full scale. A three-plane 8- or 16-bit image goes as .ppm.
// A failure names the file and, when the system refused, its reason.
bool WriteImageFile(const std::string& path, const HostImage& image, std::string* error);
// The same into `path`, a temporary file standing in for `shownPath`, which messages name.
bool WriteImageFile(const std::string& path, const std::string& shownPath,
                    const HostImage& image, std::string* error);
