/*
 * Checks the kit's plane conversions between 8-bit, 16-bit and float samples, the integer and
 * float split and merge of interleaved channels, and a float plane copy. IntPlane and ByteRows
 * fill every byte outside the written region with a sentinel, so a test can show a call wrote its
 * rows and nothing else; GuardedPlane does this for float planes. Tests cover exact widening,
 * saturation and the three rounding modes, argument errors, round trips and threaded conversion. A
 * final test shows every operation gives identical bytes on rows at any byte offset and step.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kit/kit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::GuardedPlane;

// The same widths as the other kit tests, just below, on and just above multiples of 4, 8, 16 and
// 64.
constexpr int kWidths[] = {1, 3, 4, 5, 7, 8, 15, 16, 17, 63, 64, 65};

// An integer plane with a padded row step and sentinel bytes in the padding and after it.
template <class T>
struct IntPlane {
  static constexpr T kSentinel = T(0xA5);
  // Each row is padElems elements longer than the width, and 16 more elements follow the last row;
  // every element starts as kSentinel.
  IntPlane(int w, int h, int padElems = 5) : width(w), height(h), stepElems(w + padElems) {
    buf.assign(size_t(stepElems) * h + 16, kSentinel);
  }
  T* data() { return buf.data(); }
  // The step is reported in bytes, as the kit calls take it.
  int step() const { return stepElems * int(sizeof(T)); }
  T& at(int x, int y) { return buf[size_t(y) * stepElems + x]; }
  bool PaddingIntact() const {
    for (size_t i = 0; i < buf.size(); ++i) {
      // An element is image data when it lies in the first height rows and its column is below
      // width; e.g. width 4 and stepElems 9 make index 13 row 1, column 4, which is padding.
      const bool inRow = i < size_t(stepElems) * height && int(i % stepElems) < width;
      if (!inRow && buf[i] != kSentinel) return false;
    }
    return true;
  }
  int width, height, stepElems;
  std::vector<T> buf;
};

TEST(ConvertPlaneTo32f, WidensExactlyAcrossWidths) {
  for (int w : kWidths) {
    SCOPED_TRACE(w);
    IntPlane<uint8_t> s8(w, 3);
    IntPlane<uint16_t> s16(w, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) {
        s8.at(x, y) = uint8_t((x * 37 + y * 101) & 255);
        // Column 0 holds 65535 so the top 16-bit value is always converted; the other columns wrap
        // through & 65535.
        s16.at(x, y) = uint16_t(x == 0 ? 65535 : (x * 9173 + y * 32768) & 65535);
      }
    GuardedPlane d8(w, 3), d16(w, 3);
    ASSERT_EQ(ConvertPlane8uTo32f(s8.data(), s8.step(), d8.data(), d8.step(), d8.size()), kStsNoErr);
    ASSERT_EQ(ConvertPlane16uTo32f(s16.data(), s16.step(), d16.data(), d16.step(), d16.size()),
              kStsNoErr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) {
        // Every 8- and 16-bit value is exact in float, so equality is required.
        EXPECT_EQ(d8.at(x, y), float(s8.at(x, y)));
        EXPECT_EQ(d16.at(x, y), float(s16.at(x, y)));
      }
    EXPECT_TRUE(d8.GuardIntact());
    EXPECT_TRUE(d16.GuardIntact());
  }
}

TEST(ConvertPlane32fToInt, SaturatesRoundsAndMapsNanToZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each value is converted with one rounding mode to both 8 and 16 bits. The results clamp to [0,
  // 255] and [0, 65535], map NaN of either sign to 0, and map infinities to the nearer limit. E.g.
  // 32767.99 toward zero gives 32767 in 16 bits but saturates to 255 in 8; 65534.5 gives 65534
  // with ties to even and 65535 with ties away; 0.49999997 lies below one half and gives 0 even
  // with ties away.
  struct Case {
    float v;
    RoundingMode mode;
    int to8, to16;
  } cases[] = {
      {0.0f, kRoundZero, 0, 0},           {127.9f, kRoundZero, 127, 127},
      {254.99f, kRoundZero, 254, 254},    {255.5f, kRoundZero, 255, 255},
      {-0.3f, kRoundZero, 0, 0},          {-1e9f, kRoundZero, 0, 0},
      {nan, kRoundZero, 0, 0},            {-nan, kRoundZero, 0, 0},
      {inf, kRoundZero, 255, 65535},      {-inf, kRoundZero, 0, 0},
      {1e10f, kRoundZero, 255, 65535},    {65535.9f, kRoundZero, 255, 65535},
      {81920.0f, kRoundZero, 255, 65535}, {32767.99f, kRoundZero, 255, 32767},
      {0.5f, kRoundNearestEven, 0, 0},    {1.5f, kRoundNearestEven, 2, 2},
      {2.5f, kRoundNearestEven, 2, 2},    {254.5f, kRoundNearestEven, 254, 254},
      {nan, kRoundNearestEven, 0, 0},     {65534.5f, kRoundNearestEven, 255, 65534},
      {0.5f, kRoundNearestAway, 1, 1},    {2.5f, kRoundNearestAway, 3, 3},
      {0.49999997f, kRoundNearestAway, 0, 0}, {254.5f, kRoundNearestAway, 255, 255},
      {nan, kRoundNearestAway, 0, 0},     {65534.5f, kRoundNearestAway, 255, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " mode " << c.mode);
    // A row of 9 repeats the value through the vector body and the tail.
    GuardedPlane src(9, 1);
    src.Fill([&](int, int) { return c.v; });
    IntPlane<uint8_t> d8(9, 1);
    IntPlane<uint16_t> d16(9, 1);
    ASSERT_EQ(ConvertPlane32fTo8u(src.data(), src.step(), d8.data(), d8.step(), src.size(), c.mode),
              kStsNoErr);
    ASSERT_EQ(ConvertPlane32fTo16u(src.data(), src.step(), d16.data(), d16.step(), src.size(), c.mode),
              kStsNoErr);
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(d8.at(x, 0), c.to8);
      EXPECT_EQ(d16.at(x, 0), c.to16);
    }
    EXPECT_TRUE(d8.PaddingIntact());
    EXPECT_TRUE(d16.PaddingIntact());
  }
}

TEST(ConvertPlane32fToInt, ErrorsWriteNothing) {
  GuardedPlane src(4, 2);
  src.Fill([](int x, int) { return float(x); });
  IntPlane<uint8_t> d8(4, 2);
  IntPlane<uint16_t> d16(4, 2);
  // Only the source pointer, size, destination step and mode vary; each case is run for both 8u
  // and 16u, and a destination step of 64 is valid for both.
  struct Case {
    const char* name;
    const float* src;
    ImageSize roi;
    int dstStep;
    int mode;
    IppStatus expected;
  } cases[] = {
      {"null", nullptr, {4, 2}, 64, kRoundZero, kStsNullPtrErr},
      {"size", src.data(), {0, 2}, 64, kRoundZero, kStsSizeErr},
      {"step", src.data(), {4, 2}, 0, kRoundZero, kStsStepErr},
      {"mode", src.data(), {4, 2}, 64, 7, kStsRoundModeErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mode 7 is not one of the RoundingMode values.
    EXPECT_EQ(ConvertPlane32fTo8u(c.src, src.step(), d8.data(), c.dstStep, c.roi,
                                  RoundingMode(c.mode)),
              c.expected);
    EXPECT_EQ(ConvertPlane32fTo16u(c.src, src.step(), d16.data(), c.dstStep, c.roi,
                                   RoundingMode(c.mode)),
              c.expected);
    // Every element must still hold the sentinel, inside the region as well as in the padding.
    for (uint8_t b : d8.buf) EXPECT_EQ(b, IntPlane<uint8_t>::kSentinel);
    for (uint16_t b : d16.buf) EXPECT_EQ(b, IntPlane<uint16_t>::kSentinel);
  }
}

// Split then merge: packed rows carry 7 elements of padding and planes 5, and the values x*31 +
// y*7 + 1 wrap modulo 256 for 8-bit samples.
template <class T>
void CheckSplitMergeRoundTrip(int w, int h) {
  IntPlane<T> packed(3 * w, h, 7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) packed.at(x, y) = T(x * 31 + y * 7 + 1);
  IntPlane<T> p0(w, h), p1(w, h), p2(w, h);
  T* const planes[3] = {p0.data(), p1.data(), p2.data()};
  const ImageSize roi{w, h};
  IppStatus s;
  if constexpr (sizeof(T) == 1)
    s = SplitInterleaved8u(packed.data(), packed.step(), planes, p0.step(), roi);
  else
    s = SplitInterleaved16u(packed.data(), packed.step(), planes, p0.step(), roi);
  ASSERT_EQ(s, kStsNoErr);
  IntPlane<T>* ps[3] = {&p0, &p1, &p2};
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(ps[k]->PaddingIntact());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(ps[k]->at(x, y), packed.at(3 * x + k, y));
  }
  IntPlane<T> back(3 * w, h, 7);
  const T* const cplanes[3] = {p0.data(), p1.data(), p2.data()};
  if constexpr (sizeof(T) == 1)
    s = MergeInterleaved8u(cplanes, p0.step(), back.data(), back.step(), roi);
  else
    s = MergeInterleaved16u(cplanes, p0.step(), back.data(), back.step(), roi);
  ASSERT_EQ(s, kStsNoErr);
  // back started all sentinel like packed, so comparing whole buffers checks the samples and that
  // the merge left padding and trailing elements alone.
  EXPECT_EQ(back.buf, packed.buf);
}

TEST(SplitMergeInterleaved, RoundTripAcrossWidths) {
  for (int w : kWidths) {
    SCOPED_TRACE(w);
    CheckSplitMergeRoundTrip<uint8_t>(w, 3);
    CheckSplitMergeRoundTrip<uint16_t>(w, 3);
  }
}

TEST(SplitTwoChannel, PairsGoToTwoPlanesAcrossWidths) {
  for (int w : kWidths) {
    SCOPED_TRACE(w);
    // packed carries 3 elements of padding; packedF has none, so its step is 2w floats, 8w bytes.
    IntPlane<uint16_t> packed(2 * w, 3, 3);
    std::vector<float> packedF(size_t(2 * w) * 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2 * w; ++x) {
        packed.at(x, y) = uint16_t(x * 97 + y * 13);
        packedF[size_t(y) * 2 * w + x] = float(x) - 0.5f * float(y);
      }
    IntPlane<uint16_t> p0(w, 3), p1(w, 3);
    uint16_t* const planes[2] = {p0.data(), p1.data()};
    ASSERT_EQ(SplitTwoChannel16u(packed.data(), packed.step(), planes, p0.step(), {w, 3}), kStsNoErr);
    GuardedPlane f0(w, 3), f1(w, 3);
    float* const fplanes[2] = {f0.data(), f1.data()};
    ASSERT_EQ(SplitTwoChannel32f(packedF.data(), 8 * w, fplanes, f0.step(), {w, 3}), kStsNoErr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) {
        // Even elements go to the first plane and odd ones to the second, for both sample types.
        EXPECT_EQ(p0.at(x, y), packed.at(2 * x, y));
        EXPECT_EQ(p1.at(x, y), packed.at(2 * x + 1, y));
        EXPECT_EQ(f0.at(x, y), packedF[size_t(y) * 2 * w + 2 * x]);
        EXPECT_EQ(f1.at(x, y), packedF[size_t(y) * 2 * w + 2 * x + 1]);
      }
    EXPECT_TRUE(p0.PaddingIntact());
    EXPECT_TRUE(p1.PaddingIntact());
    EXPECT_TRUE(f0.GuardIntact());
    EXPECT_TRUE(f1.GuardIntact());
  }
}

TEST(SplitMergeInterleaved, NullPlaneArrayOrPlaneIsRefused) {
  std::vector<uint8_t> packed(12, 1), a(4, 0), b(4, 0);
  uint8_t* const withNull[3] = {a.data(), nullptr, b.data()};
  // A null plane array and a null plane inside the array are each refused, for split and for
  // merge.
  EXPECT_EQ(SplitInterleaved8u(packed.data(), 12, nullptr, 4, {4, 1}), kStsNullPtrErr);
  EXPECT_EQ(SplitInterleaved8u(packed.data(), 12, withNull, 4, {4, 1}), kStsNullPtrErr);
  EXPECT_EQ(MergeInterleaved8u(nullptr, 4, packed.data(), 12, {4, 1}), kStsNullPtrErr);
  // a must be unchanged after the refused calls.
  EXPECT_EQ(a, std::vector<uint8_t>(4, 0));
}

TEST(ConvertPlane, ThreadedRowsGiveTheSameBytes) {
  // Big enough to be split across threads.
  const int w = 1000, h = 300;
  std::vector<float> src(size_t(w) * h);
  // 300000 samples of (i mod 70001) * 0.937 - 3, from -3 up to about 65587, so both clamps and
  // many truncated values occur.
  for (size_t i = 0; i < src.size(); ++i) src[i] = float(i % 70001) * 0.937f - 3.0f;
  auto run = [&](int threads) {
    omp_set_num_threads(threads);
    std::vector<uint16_t> out(src.size());
    ConvertPlane32fTo16u(src.data(), w * 4, out.data(), w * 2, {w, h}, kRoundZero);
    return out;
  };
  const int all = omp_get_max_threads();
  const auto one = run(1);
  // If the default allows only one thread, 4 are requested so the second run still asks for
  // several.
  const auto many = run(all > 1 ? all : 4);
  omp_set_num_threads(all);
  EXPECT_EQ(one, many);
  for (size_t i = 0; i < src.size(); ++i)
    ASSERT_EQ(one[i], uint16_t(src[i] <= 0 ? 0 : src[i] >= 65535 ? 65535 : int(src[i])));
}

// Rows of `rowBytes` bytes, `offset` bytes into a buffer and `rowBytes + pad` bytes apart;
// every other byte holds a sentinel.
struct ByteRows {
  static constexpr uint8_t kSentinel = 0x5C;
  // The buffer holds offset leading bytes, rows * step row bytes and 16 trailing bytes, all
  // starting as kSentinel.
  ByteRows(int rowBytes, int rows, int offset, int pad)
      : rowBytes(rowBytes), rows(rows), offset(offset), step(rowBytes + pad),
        buf(size_t(offset) + size_t(step) * rows + 16, kSentinel) {}
  uint8_t* data() { return buf.data() + offset; }
  uint8_t* row(int y) { return data() + size_t(y) * step; }
  void Put(const std::vector<uint8_t>& packed) {
    for (int y = 0; y < rows; ++y)
      std::memcpy(row(y), &packed[size_t(y) * rowBytes], size_t(rowBytes));
  }
  std::vector<uint8_t> Take() {
    std::vector<uint8_t> packed(size_t(rowBytes) * rows);
    for (int y = 0; y < rows; ++y)
      std::memcpy(&packed[size_t(y) * rowBytes], row(y), size_t(rowBytes));
    return packed;
  }
  bool OutsideIntact() const {
    for (size_t i = 0; i < buf.size(); ++i) {
      // A byte belongs to a row when it lies past the offset, within the first rows steps, and
      // within rowBytes of its row start; e.g. offset 1, rowBytes 6, step 9: byte 8 is row 0 at
      // position 7, so it lies outside.
      const bool inRow = i >= size_t(offset) && (i - offset) / step < size_t(rows) &&
                         (i - offset) % step < size_t(rowBytes);
      if (!inRow && buf[i] != kSentinel) return false;
    }
    return true;
  }
  int rowBytes, rows, offset, step;
  std::vector<uint8_t> buf;
};

// Host buffers may start at any byte and step by any number of bytes: every conversion,
// split and merge of 16-bit and float samples gives the same bytes as on aligned rows, and
// writes nothing outside them. Under the sanitizers a misaligned typed access would abort.
TEST(ConvertSplitMerge, AnyByteAlignmentGivesTheSameSamples) {
  // One operation: inputs of the given row bytes in, outputs of the given row bytes out;
  // every buffer of an operation shares the offset and the padding.
  struct Op {
    const char* name;
    std::vector<int> inBytes, outBytes;  // per pixel, for each input and output buffer
    void (*run)(const std::vector<ByteRows*>& in, const std::vector<ByteRows*>& out,
                ImageSize roi);
  };
  // Each lambda captures nothing and reaches the kit through typed pointers made with
  // reinterpret_cast from byte addresses that may be misaligned.
  const Op ops[] = {
      {"16u to 32f", {2}, {4},
       [](const auto& in, const auto& out, ImageSize roi) {
         EXPECT_EQ(ConvertPlane16uTo32f(reinterpret_cast<uint16_t*>(in[0]->data()), in[0]->step,
                                        reinterpret_cast<float*>(out[0]->data()), out[0]->step,
                                        roi),
                   kStsNoErr);
       }},
      {"32f to 16u, toward zero", {4}, {2},
       [](const auto& in, const auto& out, ImageSize roi) {
         EXPECT_EQ(ConvertPlane32fTo16u(reinterpret_cast<float*>(in[0]->data()), in[0]->step,
                                        reinterpret_cast<uint16_t*>(out[0]->data()),
                                        out[0]->step, roi, kRoundZero),
                   kStsNoErr);
       }},
      {"32f to 16u, nearest", {4}, {2},
       [](const auto& in, const auto& out, ImageSize roi) {
         EXPECT_EQ(ConvertPlane32fTo16u(reinterpret_cast<float*>(in[0]->data()), in[0]->step,
                                        reinterpret_cast<uint16_t*>(out[0]->data()),
                                        out[0]->step, roi, kRoundNearestAway),
                   kStsNoErr);
       }},
      {"8u to 32f and back", {1}, {4},
       [](const auto& in, const auto& out, ImageSize roi) {
         EXPECT_EQ(ConvertPlane8uTo32f(in[0]->data(), in[0]->step,
                                       reinterpret_cast<float*>(out[0]->data()), out[0]->step,
                                       roi),
                   kStsNoErr);
         // This op converts back over its own input rows, so its inputs are also outputs.
         EXPECT_EQ(ConvertPlane32fTo8u(reinterpret_cast<float*>(out[0]->data()), out[0]->step,
                                       in[0]->data(), in[0]->step, roi, kRoundZero),
                   kStsNoErr);
       }},
      {"split 16u, three channels", {6}, {2, 2, 2},
       [](const auto& in, const auto& out, ImageSize roi) {
         uint16_t* const dst[3] = {reinterpret_cast<uint16_t*>(out[0]->data()),
                                   reinterpret_cast<uint16_t*>(out[1]->data()),
                                   reinterpret_cast<uint16_t*>(out[2]->data())};
         EXPECT_EQ(SplitInterleaved16u(reinterpret_cast<uint16_t*>(in[0]->data()), in[0]->step,
                                       dst, out[0]->step, roi),
                   kStsNoErr);
       }},
      {"split 16u, two channels", {4}, {2, 2},
       [](const auto& in, const auto& out, ImageSize roi) {
         uint16_t* const dst[2] = {reinterpret_cast<uint16_t*>(out[0]->data()),
                                   reinterpret_cast<uint16_t*>(out[1]->data())};
         EXPECT_EQ(SplitTwoChannel16u(reinterpret_cast<uint16_t*>(in[0]->data()), in[0]->step,
                                      dst, out[0]->step, roi),
                   kStsNoErr);
       }},
      {"merge 16u", {2, 2, 2}, {6},
       [](const auto& in, const auto& out, ImageSize roi) {
         const uint16_t* const src[3] = {reinterpret_cast<uint16_t*>(in[0]->data()),
                                         reinterpret_cast<uint16_t*>(in[1]->data()),
                                         reinterpret_cast<uint16_t*>(in[2]->data())};
         EXPECT_EQ(MergeInterleaved16u(src, in[0]->step,
                                       reinterpret_cast<uint16_t*>(out[0]->data()),
                                       out[0]->step, roi),
                   kStsNoErr);
       }},
      {"split 32f, three channels", {12}, {4, 4, 4},
       [](const auto& in, const auto& out, ImageSize roi) {
         float* const dst[3] = {reinterpret_cast<float*>(out[0]->data()),
                                reinterpret_cast<float*>(out[1]->data()),
                                reinterpret_cast<float*>(out[2]->data())};
         EXPECT_EQ(SplitInterleaved32f(reinterpret_cast<float*>(in[0]->data()), in[0]->step,
                                       dst, out[0]->step, roi),
                   kStsNoErr);
       }},
      {"split 32f, two channels", {8}, {4, 4},
       [](const auto& in, const auto& out, ImageSize roi) {
         float* const dst[2] = {reinterpret_cast<float*>(out[0]->data()),
                                reinterpret_cast<float*>(out[1]->data())};
         EXPECT_EQ(SplitTwoChannel32f(reinterpret_cast<float*>(in[0]->data()), in[0]->step, dst,
                                      out[0]->step, roi),
                   kStsNoErr);
       }},
      {"merge 32f", {4, 4, 4}, {12},
       [](const auto& in, const auto& out, ImageSize roi) {
         const float* const src[3] = {reinterpret_cast<float*>(in[0]->data()),
                                      reinterpret_cast<float*>(in[1]->data()),
                                      reinterpret_cast<float*>(in[2]->data())};
         EXPECT_EQ(MergeInterleaved32f(src, in[0]->step, reinterpret_cast<float*>(out[0]->data()),
                                       out[0]->step, roi),
                   kStsNoErr);
       }},
      {"copy 32f", {4}, {4},
       [](const auto& in, const auto& out, ImageSize roi) {
         EXPECT_EQ(CopyPlane32f(reinterpret_cast<float*>(in[0]->data()), in[0]->step,
                                reinterpret_cast<float*>(out[0]->data()), out[0]->step, roi),
                   kStsNoErr);
       }},
  };
  constexpr int kRows = 3;
  for (const Op& op : ops) {
    for (int w : {1, 3, 4, 5, 8, 17, 65}) {
      // Samples of every kind of bits: floats of any value (NaN included) and integers.
      std::vector<std::vector<uint8_t>> inputs;
      for (size_t k = 0; k < op.inBytes.size(); ++k) {
        std::vector<uint8_t> bytes(size_t(op.inBytes[k]) * w * kRows);
        // Default input bytes follow (151i + 71k + w) mod 251, which differ per buffer and width.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 151 + k * 71 + w) % 251);
        // Floats in the narrowing range: whole and fractional values, negatives, NaN, top.
        if (op.inBytes[k] == 4 && op.outBytes[0] == 2) {
          for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const float v = float(i % 23) == 0 ? std::nanf("")
                                               : (float(i) * 1031.37f) - 2000.0f + float(k);
            std::memcpy(&bytes[i], &v, 4);
          }
        }
        inputs.push_back(bytes);
      }
      // Builds fresh buffers with the given offset and padding, runs the op, checks every
      // sentinel, and returns the row bytes of all inputs followed by all outputs.
      auto run = [&](int offset, int pad) {
        std::vector<ByteRows> in, out;
        for (size_t k = 0; k < op.inBytes.size(); ++k) {
          in.emplace_back(op.inBytes[k] * w, kRows, offset, pad);
          in.back().Put(inputs[k]);
        }
        for (int bytes : op.outBytes) out.emplace_back(bytes * w, kRows, offset, pad);
        std::vector<ByteRows*> inPtrs, outPtrs;
        for (ByteRows& b : in) inPtrs.push_back(&b);
        for (ByteRows& b : out) outPtrs.push_back(&b);
        op.run(inPtrs, outPtrs, ImageSize{w, kRows});
        std::vector<uint8_t> all;
        for (ByteRows* b : inPtrs) {  // an operation may write its input back
          EXPECT_TRUE(b->OutsideIntact());
          const std::vector<uint8_t> rows = b->Take();
          all.insert(all.end(), rows.begin(), rows.end());
        }
        for (ByteRows* b : outPtrs) {
          EXPECT_TRUE(b->OutsideIntact());
          const std::vector<uint8_t> rows = b->Take();
          all.insert(all.end(), rows.begin(), rows.end());
        }
        return all;
      };
      // Offset 0 with no padding is the reference; the 19 other offset and padding pairs must give
      // the same bytes.
      const std::vector<uint8_t> aligned = run(0, 0);
      for (int offset : {0, 1, 2, 3}) {
        for (int pad : {0, 1, 2, 3, 7}) {
          if (offset == 0 && pad == 0) continue;
          SCOPED_TRACE(testing::Message() << op.name << ", width " << w << ", offset " << offset
                                          << ", row padding " << pad);
          ASSERT_EQ(run(offset, pad), aligned);
        }
      }
    }
  }
}

}  // namespace
