/*
 * Reads binary PGM/PPM, PFM and, when built with libpng, PNG files into a HostImage, and writes
 * one-plane masks as PGM, PFM or PNG, or three-plane images as PPM. Reading loads the whole file
 * into memory, picks the format from its leading bytes, and checks the header's claimed shape
 * against the bytes available before allocating. It then decodes into a fresh image that replaces
 * the caller's only on success. Integer samples are held in the machine's byte order: 8-bit on a
 * 0..255 scale and 16-bit on a scale whose full value is 32768. 16-bit files are therefore
 * rescaled from their maxval when read and back to 65535 when written. Failures return false with
 * a one-line message, and running out of memory is reported apart from malformed input.
 */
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
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

// The shape fields are set before RowBytes is taken for the buffer size, and the buffer is
// zero-filled; the allocation may throw std::bad_alloc, which AllocateImage catches.
void HostImage::Reset(int32_t w, int32_t h, int32_t p, int32_t bits) {
  width = w;
  height = h;
  planes = p;
  depth = bits;
  samples.assign(RowBytes() * size_t(h), 0);
}

// Rounds v·32768/maxval to nearest, since (v·65536 + maxval)/(2·maxval) equals that plus one half.
// With maxval 65535, v 65535 gives 32768 and v 32767 gives 16384. The 64-bit product keeps v·65536
// from overflowing.
uint16_t FileToHost16(uint32_t v, uint32_t maxval) {
  return uint16_t((uint64_t(v) * 65536u + maxval) / (2u * uint64_t(maxval)));
}

// Rounds s·65535/32768 to nearest, so 32768 gives (32768·131070 + 32768)/65536 = 65535. Host
// values above 32768 would pass 65535 and are clamped.
uint16_t HostToFile16(uint32_t s) {
  const uint64_t v = (uint64_t(s) * 131070u + 32768u) / 65536u;
  return uint16_t(std::min<uint64_t>(v, 65535u));
}

namespace {

// Stores the message and returns false, so a caller can fail in one return statement.
bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// What a path names when it is not a regular file, for messages.
const char* FileKind(unsigned type) {
  // Classifies the S_IFMT bits of st_mode; on Windows builds only the directory and
  // character-device cases are compiled.
  switch (type) {
    case S_IFDIR: return "a directory";
    case S_IFCHR: return "a character device";
#ifndef _WIN32
    case S_IFIFO: return "a FIFO";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
#endif
    default: return "a special file";
  }
}

// Loads a regular file whole into bytes or fails with a message naming the path. Every path that
// opened the file closes it, through refuse, the bad_alloc handler or the final fclose.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
#ifdef _WIN32
  FILE* file = std::fopen(path.c_str(), "rb");
  struct _stat64 status;
  if (file == nullptr) {
    const int reason = errno;
    // Windows refuses to open a directory as if it were a permission matter.
    if (_stat64(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR) {
      return Fail(error, "cannot read " + path + ": it is a directory");
    }
    return Fail(error, "cannot open " + path + ": " + std::strerror(reason));
  }
  const bool known = _fstat64(_fileno(file), &status) == 0;
#else
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot open " + path + ": " + std::strerror(errno));
  struct stat status;
  const bool known = fstat(fd, &status) == 0;
  // The descriptor goes to a FILE only after fstat succeeds, and the FILE then owns it; when
  // fdopen fails the descriptor is closed by hand.
  FILE* file = known ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    const int reason = errno;
    close(fd);
    return Fail(error, "cannot read " + path + ": " + std::strerror(reason));
  }
#endif
  const auto refuse = [&](const std::string& why) {
    std::fclose(file);
    return Fail(error, "cannot read " + path + ": " + why);
  };
  // errno still holds the failed fstat call's code here, as nothing after it has touched errno.
  if (!known) return refuse(std::strerror(errno));
  // Only a regular file has a size to read: a directory's would be a made-up number and a
  // device or FIFO's none at all.
  if ((status.st_mode & S_IFMT) != S_IFREG) {
    const unsigned type = unsigned(status.st_mode) & S_IFMT;
    return refuse(std::string("it is ") + FileKind(type) +
                  (type == S_IFDIR ? "" : ", not a regular file"));
  }
  // The size taken from fstat bounds the read, so a file that grew meanwhile is read only up to
  // it.
  const uint64_t size = uint64_t(status.st_size);
  // A size beyond free memory becomes a message instead of an exception escaping the reader.
  try {
    bytes->resize(size_t(size));
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    return Fail(error, "not enough memory to read " + path + " (" + std::to_string(size) +
                           " bytes)");
  }
  errno = 0;
  // An empty file skips fread, since data() of an empty vector may be null.
  const size_t got = size == 0 ? 0 : std::fread(bytes->data(), 1, bytes->size(), file);
  // A short count without the stream's error flag is end of file and is kept; only a stream error
  // fails.
  if (got != bytes->size() && std::ferror(file)) {
    return refuse(errno != 0 ? std::strerror(errno) : "read error");
  }
  // A file cut short meanwhile reads as what is left; the format readers see it truncated.
  bytes->resize(got);
  std::fclose(file);
  return true;
}

// Checks a claimed image shape before anything is allocated for it.
bool ShapeFits(uint64_t width, uint64_t height, uint64_t planes, uint64_t sampleBytes,
               uint64_t availableBytes, std::string* error) {
  if (width == 0 || height == 0) return Fail(error, "malformed header: empty image");
  // Each side is held to 2^24, so the products below stay far under 2^64. For example, a 1000 x
  // 1000 16-bit PPM needs 1000·1000·3·2 = 6,000,000 bytes after its header, or it counts as
  // truncated.
  if (width > (1u << 24) || height > (1u << 24) || width * height * planes > kMaxImageSamples) {
    return Fail(error, "image too large: " + std::to_string(width) + " x " +
                           std::to_string(height));
  }
  if (width * height * planes * sampleBytes > availableBytes) {
    return Fail(error, "truncated file: the header promises more pixels than the file holds");
  }
  return true;
}

// Makes room for the image a header announced. Running out of memory is the system's
// limit, not a fault of the file: the message names the file and both sizes.
bool AllocateImage(uint32_t width, uint32_t height, int32_t planes, int32_t bits,
                   const std::string& name, size_t fileBytes, HostImage* image,
                   std::string* error) {
  try {
    image->Reset(int32_t(width), int32_t(height), planes, bits);
    return true;
  } catch (const std::bad_alloc&) {
    *image = HostImage{};
    // For example, a 20000 x 20000 one-plane 16-bit image needs 20000·20000·1·2 = 800,000,000
    // bytes.
    const uint64_t need = uint64_t(width) * height * uint64_t(planes) * uint64_t(bits / 8);
    return Fail(error, "not enough memory to read " + name + " (" + std::to_string(fileBytes) +
                           " bytes): its " + std::to_string(width) + " x " +
                           std::to_string(height) + " image needs " + std::to_string(need) +
                           " bytes");
  }
}

// Header tokens of the portable formats: whitespace and '#' comments separate them.
class HeaderReader {
 public:
  // Keeps a reference to the bytes, so it must not outlive them. Its position carries over between
  // calls, so the fields must be read in header order.
  explicit HeaderReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  // Skips whitespace and comments running to a line end, then takes up to 64 further bytes. A
  // longer run is cut, and its rest becomes the next token. Returns false at the end of the data.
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
    // Nine digits at most keeps the value below 10^9, inside 32 bits. A sign or any other
    // character fails.
    if (!Token(&token) || token.size() > 9) return false;
    for (char c : token) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    *value = uint32_t(std::strtoul(token.c_str(), nullptr, 10));
    return true;
  }
  // The one whitespace byte that ends the header; the offset of the data after it. In
  // PGM/PPM a comment may stand right after the last field: the line end that closes it is
  // that whitespace byte.
  bool EndOfHeader(bool commentEnds, size_t* dataStart) {
    if (commentEnds && pos_ < bytes_.size() && bytes_[pos_] == '#') {
      while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
    }
    // Exactly one whitespace byte is consumed: after a "\r\n" ending, the '\n' is already the
    // first data byte.
    if (pos_ >= bytes_.size() || !std::isspace(bytes_[pos_])) return false;
    *dataStart = pos_ + 1;
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

bool ReadPnm(const std::vector<uint8_t>& bytes, bool colour, const std::string& name,
             HostImage* image, std::string* error) {
  HeaderReader header(bytes);
  std::string magic;
  // The magic token is taken unchecked, since ReadImageBytes chose the reader from it.
  header.Token(&magic);
  uint32_t width = 0, height = 0, maxval = 0;
  size_t data = 0;
  if (!header.Unsigned(&width) || !header.Unsigned(&height) || !header.Unsigned(&maxval) ||
      !header.EndOfHeader(true, &data)) {
    return Fail(error, "malformed PGM/PPM header");
  }
  if (maxval == 0 || maxval > 65535) return Fail(error, "malformed PGM/PPM header: bad maxval");
  const int32_t planes = colour ? 3 : 1;
  // A maxval above 255 means two big-endian bytes per sample; for example, maxval 1023 yields a
  // 16-bit image.
  const int32_t fileBytes = maxval > 255 ? 2 : 1;
  // EndOfHeader leaves data at most bytes.size(), so the subtraction cannot wrap.
  if (!ShapeFits(width, height, planes, fileBytes, bytes.size() - data, error) ||
      !AllocateImage(width, height, planes, fileBytes * 8, name, bytes.size(), image, error)) {
    return false;
  }
  const size_t count = size_t(width) * height * planes;
  const uint8_t* in = bytes.data() + data;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = fileBytes == 2 ? (uint32_t(in[2 * i]) << 8) | in[2 * i + 1] : in[i];
    // This fails after allocation; the partly filled image is dropped because ReadImageFile and
    // ReadImageMemory decode into a fresh one.
    if (v > maxval) return Fail(error, "malformed PGM/PPM: a sample exceeds maxval");
    if (fileBytes == 2) {
      const uint16_t s = FileToHost16(v, maxval);
      std::memcpy(&image->samples[2 * i], &s, 2);
    } else {
      // Rounds v·255/maxval to nearest. With maxval 100, v 50 gives (25500 + 100)/200 = 128, and
      // maxval 255 leaves every value as it is.
      image->samples[i] = uint8_t((v * 510u + maxval) / (2u * maxval));
    }
  }
  return true;
}

bool ReadPfm(const std::vector<uint8_t>& bytes, bool colour, const std::string& name,
             HostImage* image, std::string* error) {
  HeaderReader header(bytes);
  std::string magic, scaleText;
  header.Token(&magic);
  uint32_t width = 0, height = 0;
  size_t data = 0;
  if (!header.Unsigned(&width) || !header.Unsigned(&height) || !header.Token(&scaleText) ||
      !header.EndOfHeader(false, &data)) {
    return Fail(error, "malformed PFM header");
  }
  char* end = nullptr;
  const double scale = std::strtod(scaleText.c_str(), &end);
  // The whole scale token must parse, and zero, NaN and infinities are refused. Only its sign is
  // used afterwards, negative meaning little-endian.
  if (*end != '\0' || !(scale != 0.0) || !std::isfinite(scale)) {
    return Fail(error, "malformed PFM header: bad scale");
  }
  const int32_t planes = colour ? 3 : 1;
  if (!ShapeFits(width, height, planes, 4, bytes.size() - data, error) ||
      !AllocateImage(width, height, planes, 32, name, bytes.size(), image, error)) {
    return false;
  }
  const bool fileLittle = scale < 0.0;
  const uint16_t probe = 1;
  uint8_t first = 0;
  // The probe's first byte is 1 only on a little-endian machine, so swap is set when the file's
  // byte order and the machine's differ.
  std::memcpy(&first, &probe, 1);
  const bool swap = fileLittle != (first == 1);
  const size_t rowBytes = image->RowBytes();
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are stored bottom to top.
    const uint8_t* in = bytes.data() + data + size_t(height - 1 - y) * rowBytes;
    uint8_t* out = image->samples.data() + size_t(y) * rowBytes;
    for (size_t i = 0; i < rowBytes; i += 4) {
      // Each float's four bytes are reversed when swapping and copied unchanged otherwise.
      for (int b = 0; b < 4; ++b) out[i + b] = in[i + (swap ? 3 - b : b)];
    }
  }
  return true;
}

#ifdef TESSARIN_HAVE_PNG
// A read cursor over the file bytes, plus the string that receives the error message; pos never
// exceeds size.
struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
  const std::string& name;
  std::string* error;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // Since pos stays at most size, the subtraction cannot wrap. A read past the end raises a
  // library error that jumps back to ReadPng's setjmp.
  if (n > source->size - source->pos) png_error(png, "truncated file");
  std::memcpy(out, source->data + source->pos, n);
  source->pos += n;
}

// Leaves the message empty when memory ran out: the library's own allocations failing is
// the system's limit, not a fault of the file. Nothing may throw through the library.
void PngError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  source->error->clear();
  // Either capitalisation of the out-of-memory message leaves the error empty, which ReadPng
  // reports as a memory shortage.
  if (std::strcmp(message, "Out of memory") != 0 && std::strcmp(message, "Out of Memory") != 0) {
    try {
      *source->error = std::string("malformed PNG: ") + message;
    } catch (const std::bad_alloc&) {
      source->error->clear();
    }
  }
  png_longjmp(png, 1);
}

// Warnings are dropped and the read goes on.
void PngWarning(png_structp, png_const_charp) {}

// Deflate cannot expand data by more than about 1032 to 1, which bounds what a PNG of a
// given size can honestly hold.
constexpr uint64_t kDeflateRatio = 1032;

bool ReadPng(const std::vector<uint8_t>& bytes, const std::string& name, HostImage* image,
             std::string* error) {
  // Cleared so that an empty error after a jump back can only mean memory ran out.
  error->clear();
  PngSource source{bytes.data(), bytes.size(), 0, name, error};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngError, PngWarning);
  if (png == nullptr) return Fail(error, "cannot start the PNG reader");
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero when PngError jumps back. The structs are then destroyed, and an empty
  // message becomes the memory message.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error->empty()) {
      *error = "not enough memory to read " + name + " (" + std::to_string(bytes.size()) +
               " bytes)";
    }
    return false;
  }
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  // Palettes become RGB, 1/2/4-bit grey becomes 8-bit, and tRNS transparency becomes an alpha
  // plane. png_read_update_info then makes the getters report this transformed layout.
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // With interlacing, every row is read once per pass, and the library merges each pass into the
  // row buffer.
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
  // The bound comes from the compressed size: for example, a 10,000-byte PNG may claim at most
  // 10,320,000 bytes of samples.
  if (!ShapeFits(width, height, planes, bits / 8, bytes.size() * kDeflateRatio, error) ||
      !AllocateImage(width, height, planes, bits, name, bytes.size(), image, error)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(png, image->samples.data() + size_t(y) * image->RowBytes(), nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // The big-endian rows are rescaled in place to the host's 16-bit scale, so 65535 becomes 32768.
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

bool ReadPng(const std::vector<uint8_t>&, const std::string&, HostImage*, std::string* error) {
  return Fail(error, kNoPng);
}
#endif

// The lower-cased suffix from the last dot, or empty when there is none or it lies before the last
// '/'. For example, "out/a.PNG" gives ".png" and "dir.v2/mask" gives "".
std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// memcpy reads the machine-order value from the byte buffer without an aligned or typed access.
uint16_t HostSample16(const HostImage& image, size_t i) {
  uint16_t s = 0;
  std::memcpy(&s, &image.samples[2 * i], 2);
  return s;
}

// The samples as file bytes: 8-bit as is, 16-bit big-endian.
std::vector<uint8_t> IntegerFileSamples(const HostImage& image) {
  // Any depth other than 8 is treated as 16 here; WriteImageFile keeps 32-bit images away from the
  // integer formats.
  const size_t count = size_t(image.width) * image.height * image.planes;
  // 8-bit samples are already file bytes and are returned as a copy.
  if (image.depth == 8) return image.samples;
  std::vector<uint8_t> out(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = HostToFile16(HostSample16(image, i));
    out[2 * i] = uint8_t(v >> 8);
    out[2 * i + 1] = uint8_t(v & 0xFF);
  }
  return out;
}

// The system's reason for a failed call, for messages.
std::string SystemReason(int code) {
  return code != 0 ? std::strerror(code) : "the system gave no reason";
}

bool WriteBytes(FILE* file, const std::string& header, const std::vector<uint8_t>& body,
                std::string* reason) {
  // Cleared so that a write failing without setting errno reads as "no reason" rather than an old
  // code.
  errno = 0;
  if (std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
      std::fwrite(body.data(), 1, body.size(), file) == body.size()) {
    return true;
  }
  *reason = SystemReason(errno);
  return false;
}

// P6 is used only for three planes. The 65535 maxval of 16-bit images matches HostToFile16's
// scale.
bool WritePnm(FILE* file, const HostImage& image, std::string* reason) {
  const std::string header = std::string(image.planes == 3 ? "P6\n" : "P5\n") +
                             std::to_string(image.width) + " " +
                             std::to_string(image.height) + "\n" +
                             (image.depth == 8 ? "255" : "65535") + "\n";
  return WriteBytes(file, header, IntegerFileSamples(image), reason);
}

bool WritePfm(FILE* file, const HostImage& image, std::string* reason) {
  const size_t width = size_t(image.width);
  std::vector<uint8_t> body(width * image.height * 4);
  for (int32_t y = 0; y < image.height; ++y) {
    // Bottom row first; little-endian, as the negative scale says.
    uint8_t* out = body.data() + size_t(image.height - 1 - y) * width * 4;
    for (size_t x = 0; x < width; ++x) {
      // The index assumes one plane, which WriteImageFile requires for .pfm.
      const size_t i = size_t(y) * width + x;
      float v = 0.0f;
      if (image.depth == 8) v = image.samples[i] / 255.0f;
      // The host's full 16-bit value 32768 maps to 1.0, and 16384 to 0.5; for 8-bit images, 255
      // maps to 1.0.
      if (image.depth == 16) v = HostSample16(image, i) / 32768.0f;
      if (image.depth == 32) std::memcpy(&v, &image.samples[4 * i], 4);
      uint32_t bits = 0;
      std::memcpy(&bits, &v, 4);
      // Bytes go least significant first whatever the machine order, matching the -1.0 scale in
      // the header.
      for (int b = 0; b < 4; ++b) out[4 * x + b] = uint8_t(bits >> (8 * b));
    }
  }
  const std::string header =
      "Pf\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n-1.0\n";
  return WriteBytes(file, header, body, reason);
}

#ifdef TESSARIN_HAVE_PNG
// Where the PNG writer's bytes go, and why they did not arrive.
struct PngSink {
  FILE* file;
  int systemError;   // errno of the failed write or flush
  char message[128];  // the library's message otherwise (no allocation on the error path)
};

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, n, sink->file) != n) {
    // EIO stands in when fwrite sets no errno, so a failed write still outranks the library's text
    // in WritePng.
    sink->systemError = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void PngFlush(png_structp png) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fflush(sink->file) != 0) {
    sink->systemError = errno != 0 ? errno : EIO;
    png_error(png, "flush failed");
  }
}

void PngWriteError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  // Copying into the fixed buffer allocates nothing, and a longer message is cut to 127
  // characters.
  std::snprintf(sink->message, sizeof(sink->message), "%s", message);
  png_longjmp(png, 1);
}

bool WritePng(FILE* file, const HostImage& image, std::string* reason) {
  // 16-bit rows come out big-endian on the 65535 scale, the form PNG stores.
  const std::vector<uint8_t> body = IntegerFileSamples(image);
  const size_t rowBytes = size_t(image.width) * (image.depth / 8);
  // The message stays "could not start" when creation fails before any library error.
  PngSink sink{file, 0, "the PNG writer could not start"};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngWriteError, PngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // A library error jumps back here, and a recorded system error is preferred over the library's
  // message.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *reason = sink.systemError != 0 ? SystemReason(sink.systemError)
                                    : std::string("PNG library: ") + sink.message;
    return false;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  // Written as one grey plane, not interlaced, at depth 8 or 16, as WriteImageFile allows only
  // one-plane integer images for .png.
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
bool WritePng(FILE*, const HostImage&, std::string* reason) {
  *reason = kNoPng;
  return false;
}
#endif

// Reads into a fresh image, so a failure leaves the caller's image as it was.
bool ReadImageBytes(const std::vector<uint8_t>& bytes, const std::string& path,
                    HostImage* image, std::string* error) {
  // The eight-byte PNG signature is checked before the portable formats.
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
    return ReadPng(bytes, path, image, error);
  }
  // A PGM/PPM comment may follow the magic number directly; PFM has no comments there.
  const bool pnm = bytes.size() >= 2 && (bytes[1] == '5' || bytes[1] == '6');
  // The third byte must be whitespace, or '#' for P5/P6, so "P5x" falls through to the unsupported
  // message.
  if (bytes.size() >= 3 && bytes[0] == 'P' &&
      (std::isspace(bytes[2]) || (pnm && bytes[2] == '#'))) {
    switch (bytes[1]) {
      case '5': return ReadPnm(bytes, false, path, image, error);
      case '6': return ReadPnm(bytes, true, path, image, error);
      case 'f': return ReadPfm(bytes, false, path, image, error);
      case 'F': return ReadPfm(bytes, true, path, image, error);
      default: break;
    }
  }
  return Fail(error, "unsupported format: " + path +
                         " (binary PGM/PPM, PFM and PNG are read)");
}

}  // namespace

// Decodes into a local image and moves it out only on success, so a failure leaves the caller's
// image unchanged.
bool ReadImageFile(const std::string& path, HostImage* image, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  HostImage read;
  if (!ReadImageBytes(bytes, path, &read, error)) return false;
  *image = std::move(read);
  return true;
}

// The data is copied so the file readers apply unchanged; the fixed name appears in their
// messages.
bool ReadImageMemory(const uint8_t* data, size_t size, HostImage* image, std::string* error) {
  const std::string name = "the image in memory";
  std::vector<uint8_t> bytes;
  try {
    bytes.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    return Fail(error, "not enough memory to read " + name + " (" + std::to_string(size) +
                           " bytes)");
  }
  HostImage read;
  if (!ReadImageBytes(bytes, name, &read, error)) return false;
  *image = std::move(read);
  return true;
}

bool WriteImageFile(const std::string& path, const HostImage& image, std::string* error) {
  return WriteImageFile(path, path, image, error);
}

// Writes to path but names shownPath in messages. WriteOutput in host_cli.cpp passes its temporary
// file here, with the final output as shownPath.
bool WriteImageFile(const std::string& path, const std::string& shownPath,
                    const HostImage& image, std::string* error) {
  const std::string ext = Extension(path);
  // .ppm is accepted only for three-plane 8- or 16-bit images. Any other image named .ppm fails in
  // the next branch as an unsupported format.
  if (ext == ".ppm" && image.planes == 3 && image.depth != 32) {
    // Colour images only as PPM (the sample picture).
  } else if (ext != ".pgm" && ext != ".pfm" && ext != ".png") {
    return Fail(error, "unsupported output format: " + shownPath + " (use .pgm, .pfm or .png)");
  } else if (image.planes != 1) {
    return Fail(error, "only one-plane images are written as " + ext);
  }
  if (image.depth == 32 && ext != ".pfm") {
    return Fail(error, "a 32-bit float mask is written only as .pfm");
  }
#ifndef TESSARIN_HAVE_PNG
  if (ext == ".png") return Fail(error, kNoPng);
#endif
  // "wb" creates or truncates the file. After a later failure the partial file stays for the
  // caller to remove, as WriteOutput does.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return Fail(error, "cannot create " + shownPath + ": " + std::strerror(errno));
  }
  std::string reason;
  bool ok = false;
  // A bad_alloc from building the sample buffers becomes the reason instead of escaping.
  try {
    ok = ext == ".pgm" || ext == ".ppm" ? WritePnm(file, image, &reason)
         : ext == ".pfm"                ? WritePfm(file, image, &reason)
                                        : WritePng(file, image, &reason);
  } catch (const std::bad_alloc&) {
    reason = "not enough memory for its " + std::to_string(image.samples.size()) + " bytes";
  }
  // Buffered bytes reach the file only now: a full disk or a size limit may show here.
  errno = 0;
  // A close failure replaces the reason only when writing had succeeded, so the first error is the
  // one reported.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    reason = SystemReason(errno);
  }
  if (!ok) return Fail(error, "cannot write " + shownPath + ": " + reason);
  return true;
}
