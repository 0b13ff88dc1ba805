#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "image/vx_image.h"
#include "tests/support/test_support.h"

namespace {

using Cell = std::pair<int, int>;  // (row, column)

float Background(int p, int x, int y) { return float(p * 1000 + y * 100 + x); }

// Draws into a wrapped image over an exactly sized buffer (no row padding, planes back to
// back), so a write past a row's end lands on a checked pixel and one past the last row
// outside the buffer; then checks every pixel of every plane.
void ExpectPattern(int w, int h, int thickness, const std::set<Cell>& cells) {
  const int planes = 3;
  std::vector<float> buffer(size_t(planes) * w * h);
  VxImage img(buffer.data(), ImageSize{w, h}, planes);
  testing_support::FillImage(img, Background);
  img.DrawTestPattern(thickness);
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float want = cells.count({y, x}) ? 0.5f : Background(p, x, y);
        ASSERT_EQ(buffer[(size_t(p) * h + y) * w + x], want)
            << "plane " << p << " row " << y << " column " << x;
      }
}

std::set<Cell> Span(int row, int first, int last) {
  std::set<Cell> s;
  for (int x = first; x <= last; ++x) s.insert({row, x});
  return s;
}

std::set<Cell> Union(std::vector<std::set<Cell>> parts) {
  std::set<Cell> all;
  for (auto& p : parts) all.insert(p.begin(), p.end());
  return all;
}

TEST(DrawTestPattern, TenByTenThicknessOne) {
  std::vector<std::set<Cell>> parts;
  for (int i = 0; i <= 8; ++i) parts.push_back(Span(i, i, i));  // falling diagonal
  parts.push_back(Span(9, 8, 8));
  for (int i = 9; i >= 1; --i) parts.push_back(Span(i, 9 - i, 9 - i));  // rising diagonal
  parts.push_back(Span(0, 8, 8));
  ExpectPattern(10, 10, 1, Union(parts));  // and no centre column
}

TEST(DrawTestPattern, TwelveBySixThicknessThree) {
  std::vector<std::set<Cell>> parts;
  const int starts[6] = {0, 2, 4, 6, 8, 8};
  for (int i = 0; i < 6; ++i) {
    parts.push_back(Span(i, starts[i], starts[i] + 2));          // falling
    parts.push_back(Span(5 - i, starts[i], starts[i] + 2));      // rising, from the bottom
    parts.push_back(Span(i, 7, 8));                              // centre column
  }
  ExpectPattern(12, 6, 3, Union(parts));
}

TEST(DrawTestPattern, NonPositiveThicknessDrawsNothing) {
  ExpectPattern(10, 10, 0, {});
  ExpectPattern(7, 3, -4, {});
}

TEST(DrawTestPattern, LargeThicknessStaysInsideThePlanes) {
  struct C {
    int w, h, thickness;
  } cases[] = {{10, 10, 10}, {10, 10, 11}, {12, 6, 40}, {5, 9, 1 << 30}, {1, 1, 2147483647}};
  for (const C& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " t" + std::to_string(c.thickness));
    std::set<Cell> all;  // the diagonals start at column 0 and cover every row
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) all.insert({y, x});
    ExpectPattern(c.w, c.h, c.thickness, all);
  }
}

TEST(DrawTestPattern, ViewsAddressRowsByTheirStep) {
  VxImage img(6, 4, 2);
  VxImage band = img.GetRoi(1, 1, 4, 3);
  testing_support::FillImage(img, Background);
  band.DrawTestPattern(1);
  EXPECT_EQ(img.GetPixel(0, 0, 0), Background(0, 0, 0));
  EXPECT_EQ(img.GetPixel(1, 1, 1), 0.5f);  // the band's (0, 0)
  EXPECT_EQ(img.GetPixel(0, 5, 1), Background(0, 5, 1));  // right of the band
}

// ---------------------------------------------------------------- the debug stream

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Names of this process alone: other tests and builds run at the same time.
std::string TempPath(const char* name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

TEST(DumpText, WritesNineLinesForThreeByTwoAndClosesTheStream) {
  const std::string path = TempPath("tessarin_dump.txt");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  VxImage::SetDebugStream(f);
  std::vector<float> px = {0.5f, 0.0f, 1.0f, 0.25f, -2.0f, 0.1f};
  VxImage img(px.data(), ImageSize{3, 2}, 1);
  img.DumpText();  // closes f: its text is complete on disk without our fclose
  const std::string zeros29(29, '0');
  const std::string want = "2\n3\n1\n0.5" + zeros29 + "\n0." + std::string(30, '0') + "\n1." +
                           std::string(30, '0') + "\n0.25" + std::string(28, '0') + "\n-2." +
                           std::string(30, '0') + "\n0.100000001490116119384765625000\n";
  EXPECT_EQ(ReadFile(path), want);
  std::remove(path.c_str());
}

TEST(DumpText, RowsFollowTheStepAndEmptyImagesDumpAsZeroByZero) {
  VxImage img(2, 2, 1);  // rows padded to 64 bytes
  testing_support::FillImage(img, [](int, int x, int y) { return float(y * 2 + x); });
  ::testing::internal::CaptureStderr();
  img.DumpText();  // the default stream: standard error, left open
  VxImage().DumpText();
  std::fputs("still open\n", stderr);
  const std::string text = ::testing::internal::GetCapturedStderr();
  const std::string z(30, '0');
  EXPECT_EQ(text, "2\n2\n1\n0." + z + "\n1." + z + "\n2." + z + "\n3." + z + "\n0\n0\n1\nstill open\n");
}

TEST(DebugStream, ConstructorAndReplacementCloseTheCallersStream) {
  const std::string a = TempPath("tessarin_debug_a.txt"), b = TempPath("tessarin_debug_b.txt");
  std::FILE* fa = std::fopen(a.c_str(), "w");
  std::FILE* fb = std::fopen(b.c_str(), "w");
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(fb, nullptr);
  std::fputs("a", fa);
  std::fputs("b", fb);
  VxImage::SetDebugStream(fa);
  VxImage::SetDebugStream(fb);  // fa is closed: replaced
  EXPECT_EQ(ReadFile(a), "a");
  {
    VxImage dbg(kDebugPlane, 5, 3);  // closes fb
    EXPECT_EQ(ReadFile(b), "b");
    EXPECT_EQ(dbg.planes, 1);
    EXPECT_EQ(dbg.storage, Owned);
    EXPECT_EQ(dbg.width, 5);
    EXPECT_EQ(dbg.height, 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dbg.data[0]) % 64, 0u);
    EXPECT_EQ(dbg.steps[0] % 64, 0);
  }
  VxImage again(kDebugPlane, 1, 1);  // nothing set any more: standard error stays open
  EXPECT_THROW(VxImage(kDebugPlane, 0, 4), NO_MEMORY_ERROR);
  std::remove(a.c_str());
  std::remove(b.c_str());
}

}  // namespace
