#include "standin_host/image_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/host/host_fixture.h"

namespace {

std::string TempPath(const std::string& name) {
  // Per process, so parallel runs of the suite do not share files.
  return ::testing::TempDir() + "tessarin_io_" + std::to_string(getpid()) + "_" + name;
}

// Writes a test file and gives its path.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = TempPath(name);
  host_testing::WriteFileBytes(path, bytes);
  return path;
}

using host_testing::ReadFileBytes;

uint16_t Sample16(const HostImage& image, size_t i) {
  uint16_t v;
  std::memcpy(&v, &image.samples[2 * i], 2);
  return v;
}

float SampleF(const HostImage& image, size_t i) {
  float v;
  std::memcpy(&v, &image.samples[4 * i], 4);
  return v;
}

std::string FloatBytes(float v, bool bigEndian) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  std::string out(4, '\0');
  for (int b = 0; b < 4; ++b) out[size_t(bigEndian ? 3 - b : b)] = char(bits >> (8 * b));
  return out;
}

TEST(ImageFiles, SixteenBitScaling) {
  struct Case {
    uint32_t v, maxval;
    uint16_t host;
  };
  for (const Case& c : {Case{0, 65535, 0}, Case{65535, 65535, 32768}, Case{1, 65535, 1},
                        Case{32767, 65535, 16384}, Case{1000, 1000, 32768},
                        Case{500, 1000, 16384}, Case{1, 256, 128}}) {
    EXPECT_EQ(FileToHost16(c.v, c.maxval), c.host) << c.v << "/" << c.maxval;
  }
  struct Back {
    uint32_t s;
    uint16_t file;
  };
  for (const Back& c : {Back{0, 0}, Back{32768, 65535}, Back{40000, 65535}, Back{65535, 65535},
                        Back{1, 2}, Back{16384, 32768}}) {
    EXPECT_EQ(HostToFile16(c.s), c.file) << c.s;
  }
  // The trip through the host's scale moves a 16-bit file value by at most one.
  for (uint32_t v = 0; v <= 65535; ++v) {
    const int back = HostToFile16(FileToHost16(v, 65535));
    ASSERT_LE(std::abs(back - int(v)), 1) << v;
  }
}

TEST(ImageFiles, ReadsPortableFormats) {
  HostImage image;
  std::string error;
  // Grey 8-bit with a comment; maxval 255 is taken as it stands.
  ASSERT_TRUE(ReadImageFile(WriteFile("a.pgm", "P5\n# made by hand\n3 2\n255\n\x01\x02\x03\x04\x05\xff"),
                            &image, &error))
      << error;
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.planes, 1);
  EXPECT_EQ(image.depth, 8);
  EXPECT_EQ(image.samples, (std::vector<uint8_t>{1, 2, 3, 4, 5, 255}));
  // A small maxval scales to 8 bits.
  ASSERT_TRUE(ReadImageFile(WriteFile("b.pgm", std::string("P5 2 1 100\n\x32\x64", 13)), &image,
                            &error));
  EXPECT_EQ(image.samples, (std::vector<uint8_t>{128, 255}));
  // 16-bit colour, big-endian, maxval 1000.
  ASSERT_TRUE(ReadImageFile(
      WriteFile("c.ppm", std::string("P6 1 1 1000\n\x03\xe8\x01\xf4\x00\x00", 18)), &image,
      &error));
  EXPECT_EQ(image.planes, 3);
  EXPECT_EQ(image.depth, 16);
  EXPECT_EQ(Sample16(image, 0), 32768);
  EXPECT_EQ(Sample16(image, 1), 16384);
  EXPECT_EQ(Sample16(image, 2), 0);
  // Float grey, little-endian (negative scale), bottom row first.
  ASSERT_TRUE(ReadImageFile(
      WriteFile("d.pfm", "Pf\n2 2\n-1.0\n" + FloatBytes(3, false) + FloatBytes(4, false) +
                             FloatBytes(1, false) + FloatBytes(-2.5f, false)),
      &image, &error));
  EXPECT_EQ(image.depth, 32);
  EXPECT_EQ(SampleF(image, 0), 1.0f);
  EXPECT_EQ(SampleF(image, 1), -2.5f);
  EXPECT_EQ(SampleF(image, 2), 3.0f);
  // Float colour, big-endian.
  ASSERT_TRUE(ReadImageFile(WriteFile("e.pfm", "PF\n1 1\n1.0\n" + FloatBytes(0.25f, true) +
                                                   FloatBytes(0.5f, true) +
                                                   FloatBytes(2.0f, true)),
                            &image, &error));
  EXPECT_EQ(image.planes, 3);
  EXPECT_EQ(SampleF(image, 0), 0.25f);
  EXPECT_EQ(SampleF(image, 2), 2.0f);
}

TEST(ImageFiles, ReadsPngWithAlpha) {
  struct Case {
    png_uint_32 format;
    int planes;
  };
  for (const Case& c : {Case{PNG_FORMAT_GRAY, 1}, Case{PNG_FORMAT_GA, 2},
                        Case{PNG_FORMAT_RGB, 3}, Case{PNG_FORMAT_RGBA, 4}}) {
    SCOPED_TRACE(c.planes);
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = 3;
    png.height = 2;
    png.format = c.format;
    std::vector<uint8_t> pixels(size_t(3 * 2 * c.planes));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 11 + 3);
    const std::string path = TempPath("p" + std::to_string(c.planes) + ".png");
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0, nullptr));
    HostImage image;
    std::string error;
    ASSERT_TRUE(ReadImageFile(path, &image, &error)) << error;
    EXPECT_EQ(image.planes, c.planes);
    EXPECT_EQ(image.depth, 8);
    EXPECT_EQ(image.samples, pixels);
  }
}

TEST(ImageFiles, WritesAndReadsBackEveryOutputFormat) {
  HostImage mask;
  mask.Reset(3, 2, 1, 16);
  const uint16_t values[6] = {0, 1, 16384, 32768, 40000, 12345};
  std::memcpy(mask.samples.data(), values, sizeof(values));
  for (const char* ext : {".pgm", ".png"}) {
    SCOPED_TRACE(ext);
    const std::string path = TempPath(std::string("w16") + ext);
    std::string error;
    ASSERT_TRUE(WriteImageFile(path, mask, &error)) << error;
    HostImage back;
    ASSERT_TRUE(ReadImageFile(path, &back, &error)) << error;
    EXPECT_EQ(back.depth, 16);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(Sample16(back, size_t(i)), std::min<int>(values[i], 32768)) << i;
    }
  }
  // The 16-bit file holds min(65535, round(s * 65535 / 32768)), big-endian.
  const std::string pgm = ReadFileBytes(TempPath("w16.pgm"));
  const std::string header = "P5\n3 2\n65535\n";
  ASSERT_EQ(pgm.size(), header.size() + 12);
  EXPECT_EQ(pgm.substr(0, header.size()), header);
  EXPECT_EQ(pgm.substr(header.size() + 6, 4), std::string("\xff\xff\xff\xff", 4));

  const std::string pfm = TempPath("w.pfm");
  std::string error;
  ASSERT_TRUE(WriteImageFile(pfm, mask, &error)) << error;
  HostImage back;
  ASSERT_TRUE(ReadImageFile(pfm, &back, &error)) << error;
  EXPECT_EQ(back.depth, 32);
  EXPECT_EQ(SampleF(back, 2), 0.5f);
  EXPECT_EQ(SampleF(back, 4), 40000.0f / 32768.0f);

  HostImage floats;
  floats.Reset(1, 1, 1, 32);
  EXPECT_FALSE(WriteImageFile(TempPath("f.png"), floats, &error));
  EXPECT_FALSE(WriteImageFile(TempPath("f.bmp"), mask, &error));
}

// A real PNG whose header is patched to claim a huge image: refused before allocating.
std::string HugePng() {
  HostImage tiny;
  tiny.Reset(1, 1, 1, 8);
  std::string error;
  const std::string path = TempPath("tiny.png");
  WriteImageFile(path, tiny, &error);
  std::string bytes = ReadFileBytes(path);
  // IHDR: length(4) type(4) width(4) height(4) ... at offset 8; its CRC follows 13 bytes of data.
  const unsigned char big[8] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30};  // 30000 x 30000
  std::memcpy(&bytes[16], big, 8);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(&bytes[12]), 17);
  for (int i = 0; i < 4; ++i) bytes[size_t(29 + i)] = char((crc >> (24 - 8 * i)) & 0xFF);
  return bytes;
}

TEST(ImageFiles, RejectsBadFilesWithAMessage) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* expect;
  };
  const Case cases[] = {
      {"empty", "", "unsupported format"},
      {"header only", "P5\n", "malformed"},
      {"truncated pixels", "P5 4 4 255\n0123456789", "truncated"},
      {"huge claim", "P5 100000 100000 255\nx", "too large"},
      {"claim past the file", "P6 4000 4000 65535\nxy", "truncated"},
      {"maxval 0", "P5 1 1 0\n\x01", "maxval"},
      {"maxval 70000", "P5 1 1 70000\n\x01\x02", "maxval"},
      {"sample above maxval", "P5 2 1 10\n\x05\x0b", "exceeds"},
      {"negative size", "P5 -1 1 255\n\x01", "malformed"},
      {"no data separator", "P5 1 1 255", "malformed"},
      {"ascii pgm", "P2 1 1 255\n1\n", "unsupported format"},
      {"pfm scale 0", "Pf 1 1 0\nabcd", "scale"},
      {"pfm scale text", "Pf 1 1 nan\nabcd", "scale"},
      {"pfm truncated", "PF 2 2 -1\nabcd", "truncated"},
      {"gif", "GIF89a", "unsupported format"},
      {"png garbage", std::string("\x89PNG\r\n\x1a\nxxxxxxxxxxxxxxxxxxxx", 28), "PNG"},
      {"png bomb", HugePng(), "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostImage image;
    std::string error;
    EXPECT_FALSE(ReadImageFile(WriteFile("bad", c.bytes), &image, &error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    EXPECT_TRUE(image.samples.empty());
  }
  HostImage image;
  std::string error;
  EXPECT_FALSE(ReadImageFile(TempPath("does_not_exist.pgm"), &image, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// A comment may stand wherever whitespace may in a PGM/PPM header, even right after the
// magic number or the maxval; only the one byte after the maxval is not whitespace to skip.
TEST(ImageFiles, NetpbmCommentsStandWhereWhitespaceMay) {
  const std::string raster("\x01\x02\x03\x04\x05\xff", 6);
  const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 255};
  struct Case {
    const char* header;
    std::vector<uint8_t> samples;  // empty: refused
  };
  const Case cases[] = {
      {"P5#c\n3 2\n255\n", samples},
      {"P5#\n3 2 255\n", samples},
      {"P5 #c\n3 2 255\n", samples},
      {"P5\n#a\n\n#b\r3\n#c\n2\n#d\n255\n", samples},
      {"P5\n3#c\n2#c\n255\n", samples},
      {"P5 3 2 255#c\n", samples},
      {"P5 3 2 255#c\r", samples},
      {"P5 3 2 255#\n", samples},
      {"P5 3 2 255\t", samples},
      // The byte after the maxval ends the header: a comment after it is raster.
      {"P5 3 2 255\n#c\n", {'#', 'c', '\n', 1, 2, 3}},
      {"P5 3 2 255 #\n", {'#', '\n', 1, 2, 3, 4}},
      // A comment inside a number ends it.
      {"P5 3 2 2#c\n55\n", {}},
      {"P5 3 2 255#c", {}},
      {"P5 3 2 255#c ", {}},
      {"P5#c", {}},
      {"P5 3 2#c\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.header)));
    HostImage image;
    std::string error;
    const bool ok = ReadImageFile(WriteFile("comment.pgm", c.header + raster), &image, &error);
    ASSERT_EQ(ok, !c.samples.empty()) << error;
    if (ok) {
      EXPECT_EQ(image.width, 3);
      EXPECT_EQ(image.height, 2);
      EXPECT_EQ(image.samples, c.samples);
    } else {
      EXPECT_NE(error.find("PGM/PPM"), std::string::npos) << error;
    }
  }
  // The same in a colour header.
  HostImage image;
  std::string error;
  ASSERT_TRUE(ReadImageFile(WriteFile("comment.ppm", "P6#c\n1 2 255#c\n" + raster), &image,
                            &error))
      << error;
  EXPECT_EQ(image.planes, 3);
  EXPECT_EQ(image.samples, samples);

  // PFM headers have no such comments: after the magic number and after the scale comes
  // whitespace alone.
  const std::string one = FloatBytes(0.5f, false);
  for (const char* header : {"Pf#c\n1 1\n-1.0\n", "Pf\n1 1\n-1.0#c\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(header)));
    EXPECT_FALSE(ReadImageFile(WriteFile("comment.pfm", header + one), &image, &error));
  }
}

// Only a regular file is read: anything else is named for what it is, without waiting on a
// FIFO or trying to hold a directory's or a device's "size".
TEST(ImageFiles, ReadRefusesWhatIsNotARegularFile) {
  const std::string directory = TempPath("dir.pgm");
  mkdir(directory.c_str(), 0755);
  const std::string fifo = TempPath("fifo.pgm");
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string unreadable = WriteFile("unreadable.pgm", "P5 1 1 255\n\x01");
  chmod(unreadable.c_str(), 0);
  struct Case {
    std::string path;
    std::string says;
  };
  std::vector<Case> cases = {
      {directory, "cannot read " + directory + ": it is a directory"},
      {fifo, "cannot read " + fifo + ": it is a FIFO, not a regular file"},
      {"/dev/null", "cannot read /dev/null: it is a character device, not a regular file"},
      {"/dev/zero", "cannot read /dev/zero: it is a character device, not a regular file"},
      {TempPath("missing.pgm"),
       "cannot open " + TempPath("missing.pgm") + ": No such file or directory"},
  };
  // The owner of a file cannot read it without permission, unless it is the superuser.
  if (geteuid() != 0) {
    cases.push_back({unreadable, "cannot open " + unreadable + ": Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HostImage image;
    std::string error;
    EXPECT_FALSE(ReadImageFile(c.path, &image, &error));
    EXPECT_EQ(error, c.says);
    EXPECT_TRUE(image.samples.empty());
  }
  rmdir(directory.c_str());
  std::remove(fifo.c_str());
  std::remove(unreadable.c_str());
}

// A write the system refuses names the file the caller asked for and the system's reason,
// in every output format.
TEST(ImageFiles, WriteFailuresNameTheFileAndTheReason) {
  HostImage mask;
  mask.Reset(40, 30, 1, 16);
  for (const char* ext : {".pgm", ".pfm", ".png"}) {
    SCOPED_TRACE(ext);
    // A full disk, through a name that leads to /dev/full.
    const std::string full = TempPath(std::string("full") + ext);
    std::remove(full.c_str());
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    std::string error;
    EXPECT_FALSE(WriteImageFile(full, mask, &error));
    EXPECT_EQ(error, "cannot write " + full + ": " + std::strerror(ENOSPC));
    // Written under another name, the message names the file it stands in for.
    const std::string shown = TempPath(std::string("shown") + ext);
    EXPECT_FALSE(WriteImageFile(full, shown, mask, &error));
    EXPECT_EQ(error, "cannot write " + shown + ": " + std::strerror(ENOSPC));
    std::remove(full.c_str());

    const std::string nowhere = TempPath("no_such_dir/") + "mask" + ext;
    EXPECT_FALSE(WriteImageFile(nowhere, mask, &error));
    EXPECT_EQ(error, "cannot create " + nowhere + ": " + std::strerror(ENOENT));
  }
}

}  // namespace
