// The program run with 1, 2, 3, 8 and 64 OpenMP threads writes the same mask, byte for
// byte, for every depth, several sources and feathers, on an image whose tiles and strips
// split unevenly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/stress/stress_support.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ShellQuote;

constexpr int kWidth = 157;
constexpr int kHeight = 233;  // four tiles of 59 rows (the last 56), strips of 10 and 9

std::string ReadAll(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

void WriteAll(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The file header and samples of an image the program reads: PPM/PGM with maxval 255 or
// 65535 (big-endian samples), or PFM (little-endian floats, bottom row first).
std::string ImageFile(const HostImage& image) {
  std::string bytes;
  if (image.depth == 32) {
    bytes = std::string(image.planes == 3 ? "PF" : "Pf") + "\n" + std::to_string(image.width) +
            " " + std::to_string(image.height) + "\n-1.0\n";
    for (int y = image.height - 1; y >= 0; --y) {
      bytes.append(reinterpret_cast<const char*>(image.samples.data()) + size_t(y) * image.RowBytes(),
                   image.RowBytes());
    }
    return bytes;
  }
  bytes = std::string(image.planes == 3 ? "P6" : "P5") + "\n" + std::to_string(image.width) +
          " " + std::to_string(image.height) + "\n" + (image.depth == 8 ? "255" : "65535") + "\n";
  if (image.depth == 8) {
    bytes.append(image.samples.begin(), image.samples.end());
    return bytes;
  }
  for (size_t i = 0; i + 1 < image.samples.size(); i += 2) {
    uint16_t host;
    std::memcpy(&host, &image.samples[i], 2);
    const uint16_t file = HostToFile16(host);
    bytes.push_back(char(file >> 8));
    bytes.push_back(char(file & 0xFF));
  }
  return bytes;
}

struct Input {
  const char* name;
  int planes, depth;
  const char* outputExtension;
};

TEST(ThreadCount, EveryThreadCountWritesTheSameMask) {
  const Input inputs[] = {{"rgb8", 3, 8, ".pgm"},
                          {"rgb16", 3, 16, ".pgm"},
                          {"grey16", 1, 16, ".pgm"},
                          {"rgb32", 3, 32, ".pfm"}};
  const std::vector<std::string> settings[] = {
      {"MASK=1", "FTHR=0", "ZZ11=1", "ZZZ6=0.3"},
      {"MASK=5", "FTHR=3.5", "AUTO=1", "ZZ11=1", "ZZZ3=0.9"},
      {"MASK=11", "FTHR=9", "KERT=0", "CNTR=30", "ZZZ5=0.7", "ZZ10=1"},
      {"MASK=2", "FTHR=0.6", "ZZZ2=1", "ZZZ9=0.4", "ZZ11=0.2"},
  };
  const int threadCounts[] = {1, 2, 3, 8, 64};
  const std::string program =
      testing_support::BuiltFile("TESSARIN_HOST_PROGRAM", TESSARIN_HOST_PROGRAM);
  // Files of this process alone: other builds may run the same test at the same time.
  const std::string dir = testing::TempDir() + "tessarin_threads_" + std::to_string(getpid()) + "_";
  int combination = 0;
  for (const Input& in : inputs) {
    const std::string inputPath = dir + "threads_" + in.name + (in.depth == 32 ? ".pfm" : ".ppm");
    WriteAll(inputPath, ImageFile(stress::GradientImage(kWidth, kHeight, in.planes, in.depth)));
    // Three of the four settings per input keep the number of runs down.
    for (int k = 0; k < 3; ++k) {
      const std::vector<std::string>& keys = settings[(combination++) % 4];
      std::string args;
      for (const std::string& key : keys) args += " --set " + key;
      SCOPED_TRACE(std::string(in.name) + args);
      std::string first;
      for (int threads : threadCounts) {
        const std::string outputPath =
            dir + "threads_" + in.name + "_" + std::to_string(threads) + in.outputExtension;
        std::remove(outputPath.c_str());
        const std::string command = "OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                                    ShellQuote(program) + args + " " + ShellQuote(inputPath) +
                                    " " + ShellQuote(outputPath);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string mask = ReadAll(outputPath);
        ASSERT_GT(mask.size(), size_t(kWidth) * kHeight) << threads << " threads";
        if (first.empty()) {
          // A mask of one value would match whatever the threads did.
          const std::string body = mask.substr(mask.size() - size_t(kWidth) * kHeight);
          ASSERT_NE(body.find_first_not_of(body[0]), std::string::npos) << "a flat mask";
          first = mask;
        } else {
          ASSERT_TRUE(mask == first) << threads << " threads differ from 1";
        }
        std::remove(outputPath.c_str());
      }
    }
    std::remove(inputPath.c_str());
  }
}

}  // namespace
