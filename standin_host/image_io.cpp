#include "standin_host/image_io.h"

#ifdef TESSARIN_HAVE_PNG
#include <png.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

void HostImage::Reset(int32_t w, int32_t h, int32_t p, int32_t bits) {
  width = w;
  height = h;
  planes = p;
  depth = bits;
  samples.assign(RowBytes() * size_t(h), 0);
}

uint16_t FileToHost16(uint32_t v, uint32_t maxval) {
  return uint16_t((uint64_t(v) * 65536u + maxval) / (2u * uint64_t(maxval)));
}

uint16_t HostToFile16(uint32_t s) {
  const uint64_t v = (uint64_t(s) * 131070u + 32768u) / 65536u;
  return uint16_t(std::min<uint64_t>(v, 65535u));
}

namespace {

bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return Fail(error, "cannot open " + path + ": " + std::strerror(errno));
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(size_t(size));
    ok = size == 0 || std::fread(bytes->data(), 1, size_t(size), file) == size_t(size);
  }
  std::fclose(file);
  return ok ? true : Fail(error, "cannot read " + path);
}

// Checks a claimed image shape before anything is allocated for it.
bool ShapeFits(uint64_t width, uint64_t height, uint64_t planes, uint64_t sampleBytes,
               uint64_t availableBytes, std::string* error) {
  if (width == 0 || height == 0) return Fail(error, "malformed header: empty image");
  if (width > (1u << 24) || height > (1u << 24) || width * height * planes > kMaxImageSamples) {
    return Fail(error, "image too large: " + std::to_string(width) + " x " +
                           std::to_string(height));
  }
  if (width * height * planes * sampleBytes > availableBytes) {
    return Fail(error, "truncated file: the header promises more pixels than the file holds");
  }
  return true;
}

// Header tokens of the portable formats: whitespace and '#' comments separate them.
class HeaderReader {
 public:
  explicit HeaderReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Token(std::string* token) {
    while (pos_ < bytes_.size()) {
      if (bytes_[pos_] == '#') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
      } else if (std::isspace(bytes_[pos_])) {
        ++pos_;
      } else {
        break;
      }
    }
    token->clear();
    while (pos_ < bytes_.size() && !std::isspace(bytes_[pos_]) && bytes_[pos_] != '#' &&
           token->size() < 64) {
      token->push_back(char(bytes_[pos_++]));
    }
    return !token->empty();
  }
  bool Unsigned(uint32_t* value) {
    std::string token;
    if (!Token(&token) || token.size() > 9) return false;
    for (char c : token) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    *value = uint32_t(std::strtoul(token.c_str(), nullptr, 10));
    return true;
  }
  // The one whitespace byte that ends the header; the offset of the data after it.
  bool EndOfHeader(size_t* dataStart) {
    if (pos_ >= bytes_.size() || !std::isspace(bytes_[pos_])) return false;
    *dataStart = pos_ + 1;
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

bool ReadPnm(const std::vector<uint8_t>& bytes, bool colour, HostImage* image,
             std::string* error) {
  HeaderReader header(bytes);
  std::string magic;
  header.Token(&magic);
  uint32_t width = 0, height = 0, maxval = 0;
  size_t data = 0;
  if (!header.Unsigned(&width) || !header.Unsigned(&height) || !header.Unsigned(&maxval) ||
      !header.EndOfHeader(&data)) {
    return Fail(error, "malformed PGM/PPM header");
  }
  if (maxval == 0 || maxval > 65535) return Fail(error, "malformed PGM/PPM header: bad maxval");
  const int32_t planes = colour ? 3 : 1;
  const int32_t fileBytes = maxval > 255 ? 2 : 1;
  if (!ShapeFits(width, height, planes, fileBytes, bytes.size() - data, error)) return false;
  image->Reset(int32_t(width), int32_t(height), planes, fileBytes == 2 ? 16 : 8);
  const size_t count = size_t(width) * height * planes;
  const uint8_t* in = bytes.data() + data;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = fileBytes == 2 ? (uint32_t(in[2 * i]) << 8) | in[2 * i + 1] : in[i];
    if (v > maxval) return Fail(error, "malformed PGM/PPM: a sample exceeds maxval");
    if (fileBytes == 2) {
      const uint16_t s = FileToHost16(v, maxval);
      std::memcpy(&image->samples[2 * i], &s, 2);
    } else {
      image->samples[i] = uint8_t((v * 510u + maxval) / (2u * maxval));
    }
  }
  return true;
}

bool ReadPfm(const std::vector<uint8_t>& bytes, bool colour, HostImage* image,
             std::string* error) {
  HeaderReader header(bytes);
  std::string magic, scaleText;
  header.Token(&magic);
  uint32_t width = 0, height = 0;
  size_t data = 0;
  if (!header.Unsigned(&width) || !header.Unsigned(&height) || !header.Token(&scaleText) ||
      !header.EndOfHeader(&data)) {
    return Fail(error, "malformed PFM header");
  }
  char* end = nullptr;
  const double scale = std::strtod(scaleText.c_str(), &end);
  if (*end != '\0' || !(scale != 0.0) || !std::isfinite(scale)) {
    return Fail(error, "malformed PFM header: bad scale");
  }
  const int32_t planes = colour ? 3 : 1;
  if (!ShapeFits(width, height, planes, 4, bytes.size() - data, error)) return false;
  image->Reset(int32_t(width), int32_t(height), planes, 32);
  const bool fileLittle = scale < 0.0;
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  const bool swap = fileLittle != (first == 1);
  const size_t rowBytes = image->RowBytes();
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are stored bottom to top.
    const uint8_t* in = bytes.data() + data + size_t(height - 1 - y) * rowBytes;
    uint8_t* out = image->samples.data() + size_t(y) * rowBytes;
    for (size_t i = 0; i < rowBytes; i += 4) {
      for (int b = 0; b < 4; ++b) out[i + b] = in[i + (swap ? 3 - b : b)];
    }
  }
  return true;
}

#ifdef TESSARIN_HAVE_PNG
struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > source->size - source->pos) png_error(png, "truncated file");
  std::memcpy(out, source->data + source->pos, n);
  source->pos += n;
}

void PngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = std::string("malformed PNG: ") + message;
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Deflate cannot expand data by more than about 1032 to 1, which bounds what a PNG of a
// given size can honestly hold.
constexpr uint64_t kDeflateRatio = 1032;

bool ReadPng(const std::vector<uint8_t>& bytes, HostImage* image, std::string* error) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, error, PngError, PngWarning);
  if (png == nullptr) return Fail(error, "cannot start the PNG reader");
  png_infop info = png_create_info_struct(png);
  PngSource source{bytes.data(), bytes.size(), 0};
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error->empty()) *error = "cannot read the PNG";
    return false;
  }
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const int planes = png_get_channels(png, info);
  const int bits = png_get_bit_depth(png, info);
  if ((bits != 8 && bits != 16) || planes < 1 || planes > 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Fail(error, "unsupported PNG layout");
  }
  if (!ShapeFits(width, height, planes, bits / 8, bytes.size() * kDeflateRatio, error)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  image->Reset(int32_t(width), int32_t(height), planes, bits);
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(png, image->samples.data() + size_t(y) * image->RowBytes(), nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  if (bits == 16) {
    // PNG stores 16-bit samples big-endian with full scale 65535.
    uint8_t* s = image->samples.data();
    for (size_t i = 0; i < image->samples.size(); i += 2) {
      const uint16_t v = FileToHost16((uint32_t(s[i]) << 8) | s[i + 1], 65535);
      std::memcpy(s + i, &v, 2);
    }
  }
  return true;
}

#else
// Built without libpng (Debian has none for mingw-w64).
constexpr const char* kNoPng = "PNG is not supported by this build of the stand-in host (use PGM/PPM or PFM)";

bool ReadPng(const std::vector<uint8_t>&, HostImage*, std::string* error) {
  return Fail(error, kNoPng);
}
#endif

std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

uint16_t HostSample16(const HostImage& image, size_t i) {
  uint16_t s = 0;
  std::memcpy(&s, &image.samples[2 * i], 2);
  return s;
}

// The samples as file bytes: 8-bit as is, 16-bit big-endian.
std::vector<uint8_t> IntegerFileSamples(const HostImage& image) {
  const size_t count = size_t(image.width) * image.height * image.planes;
  if (image.depth == 8) return image.samples;
  std::vector<uint8_t> out(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = HostToFile16(HostSample16(image, i));
    out[2 * i] = uint8_t(v >> 8);
    out[2 * i + 1] = uint8_t(v & 0xFF);
  }
  return out;
}

bool WriteBytes(FILE* file, const std::string& header, const std::vector<uint8_t>& body) {
  return std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
         std::fwrite(body.data(), 1, body.size(), file) == body.size();
}

bool WritePnm(FILE* file, const HostImage& image) {
  const std::string header = std::string(image.planes == 3 ? "P6\n" : "P5\n") +
                             std::to_string(image.width) + " " +
                             std::to_string(image.height) + "\n" +
                             (image.depth == 8 ? "255" : "65535") + "\n";
  return WriteBytes(file, header, IntegerFileSamples(image));
}

bool WritePfm(FILE* file, const HostImage& image) {
  const size_t width = size_t(image.width);
  std::vector<uint8_t> body(width * image.height * 4);
  for (int32_t y = 0; y < image.height; ++y) {
    // Bottom row first; little-endian, as the negative scale says.
    uint8_t* out = body.data() + size_t(image.height - 1 - y) * width * 4;
    for (size_t x = 0; x < width; ++x) {
      const size_t i = size_t(y) * width + x;
      float v = 0.0f;
      if (image.depth == 8) v = image.samples[i] / 255.0f;
      if (image.depth == 16) v = HostSample16(image, i) / 32768.0f;
      if (image.depth == 32) std::memcpy(&v, &image.samples[4 * i], 4);
      uint32_t bits = 0;
      std::memcpy(&bits, &v, 4);
      for (int b = 0; b < 4; ++b) out[4 * x + b] = uint8_t(bits >> (8 * b));
    }
  }
  const std::string header =
      "Pf\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n-1.0\n";
  return WriteBytes(file, header, body);
}

#ifdef TESSARIN_HAVE_PNG
bool WritePng(FILE* file, const HostImage& image, std::string* error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, error, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  const std::vector<uint8_t> body = IntegerFileSamples(image);
  const size_t rowBytes = size_t(image.width) * (image.depth / 8);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), image.depth,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(body.data() + size_t(y) * rowBytes));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

#else
bool WritePng(FILE*, const HostImage&, std::string* error) {
  *error = kNoPng;
  return false;
}
#endif

// Reads into a fresh image, so a failure leaves the caller's image as it was.
bool ReadImageBytes(const std::vector<uint8_t>& bytes, const std::string& path,
                    HostImage* image, std::string* error) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
    return ReadPng(bytes, image, error);
  }
  if (bytes.size() >= 3 && bytes[0] == 'P' && std::isspace(bytes[2])) {
    switch (bytes[1]) {
      case '5': return ReadPnm(bytes, false, image, error);
      case '6': return ReadPnm(bytes, true, image, error);
      case 'f': return ReadPfm(bytes, false, image, error);
      case 'F': return ReadPfm(bytes, true, image, error);
      default: break;
    }
  }
  return Fail(error, "unsupported format: " + path +
                         " (binary PGM/PPM, PFM and PNG are read)");
}

}  // namespace

bool ReadImageFile(const std::string& path, HostImage* image, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  HostImage read;
  if (!ReadImageBytes(bytes, path, &read, error)) return false;
  *image = std::move(read);
  return true;
}

bool ReadImageMemory(const uint8_t* data, size_t size, HostImage* image, std::string* error) {
  const std::vector<uint8_t> bytes(data, data + size);
  HostImage read;
  if (!ReadImageBytes(bytes, "the image in memory", &read, error)) return false;
  *image = std::move(read);
  return true;
}

bool WriteImageFile(const std::string& path, const HostImage& image, std::string* error) {
  const std::string ext = Extension(path);
  if (ext == ".ppm" && image.planes == 3 && image.depth != 32) {
    // Colour images only as PPM (the sample picture).
  } else if (ext != ".pgm" && ext != ".pfm" && ext != ".png") {
    return Fail(error, "unsupported output format: " + path + " (use .pgm, .pfm or .png)");
  } else if (image.planes != 1) {
    return Fail(error, "only one-plane images are written as " + ext);
  }
  if (image.depth == 32 && ext != ".pfm") {
    return Fail(error, "a 32-bit float mask is written only as .pfm");
  }
#ifndef TESSARIN_HAVE_PNG
  if (ext == ".png") return Fail(error, kNoPng);
#endif
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return Fail(error, "cannot create " + path + ": " + std::strerror(errno));
  std::string pngError;
  bool ok = ext == ".pgm" || ext == ".ppm" ? WritePnm(file, image)
            : ext == ".pfm" ? WritePfm(file, image)
                            : WritePng(file, image, &pngError);
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) return Fail(error, "cannot write " + path + (pngError.empty() ? "" : ": " + pngError));
  return true;
}
