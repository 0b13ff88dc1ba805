/*
 * Checks the transfer between interleaved host pixel buffers and planar VxImage float images.
 * ReadHostInput and the parallel Pre read samples in, scaling 8-bit by 1/255 and 16-bit by
 * 1/32768, and ReadHostInput can also fill the image it is called on with luma. Post writes
 * samples back with truncation, saturation and an optional blend or YCbCr conversion. HostBuffer
 * pads each row with kPad bytes so that writes past the row width show, and DescFor points a
 * HostImageDesc at such buffers. Images are pre-filled with kSentinel to prove that refused or
 * skipped calls touch nothing, and thread counts are varied to prove results are bit-identical.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/pixel_transfer.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;
using testing_support::SameBits;

// Put into images before a call so that any pixel the call writes shows; no 8- or 16-bit sample
// scaled by 1/255 or 1/32768 can come out negative.
constexpr float kSentinel = -777.0f;
// Every HostBuffer byte starts as this, so padding or rows that still hold it after a call were
// not written.
constexpr uint8_t kPad = 0xEE;

// An interleaved host buffer of `channels` samples per pixel, rows padded by 13 bytes
// (rounded to the sample size) that must never be written.
template <class T>
struct HostBuffer {
  // The row step counts 13 extra samples: for uint16_t with w = 3 and ch = 1 the step is 2 * (3 +
  // 13) = 32 bytes, of which 6 hold pixels and 26 are padding.
  HostBuffer(int w, int h, int ch) : width(w), height(h), channels(ch) {
    step = int(sizeof(T)) * (w * ch + 13);
    bytes.assign(size_t(step) * h, kPad);
  }
  // A row is found by the byte step, then a sample by x * channels + c, so the channels of one
  // pixel sit next to each other.
  T& at(int x, int y, int c) {
    return reinterpret_cast<T*>(bytes.data() + size_t(y) * step)[x * channels + c];
  }
  // Only the bytes after the last sample of each row are checked; the tests compare the pixel
  // bytes themselves.
  bool PaddingIntact() const {
    for (int y = 0; y < height; ++y)
      for (size_t b = size_t(width) * channels * sizeof(T); b < size_t(step); ++b)
        if (bytes[size_t(y) * step + b] != kPad) return false;
    return true;
  }
  int width, height, channels, step;
  std::vector<uint8_t> bytes;
};

// One of the two buffers must be given. Size comes from the input when there is one, and planes
// fall back to 1 for an output-only description. Depth codes 0, 1 and 2 go with uint8_t, uint16_t
// and float buffers below, and 3 with a depth the transfer does not know.
template <class T>
HostImageDesc DescFor(HostBuffer<T>* in, HostBuffer<T>* out, int depthCode) {
  HostImageDesc d{};
  d.inputPixels = in ? in->bytes.data() : nullptr;
  d.outputPixels = out ? out->bytes.data() : nullptr;
  d.planes = in ? in->channels : 1;
  d.inputStep = in ? in->step : 0;
  d.outputStep = out ? out->step : 0;
  d.width = in ? in->width : out->width;
  d.height = in ? in->height : out->height;
  d.depthCode = depthCode;
  return d;
}

void FillSentinel(VxImage& img) {
  FillImage(img, [](int, int, int) { return kSentinel; });
}

TEST(ReadHostInput, EightBitScalesToUnitRange) {
  HostBuffer<uint8_t> in(3, 1, 3);
  const uint8_t samples[3][3] = {{0, 127, 255}, {255, 0, 0}, {12, 34, 56}};
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 3; ++c) in.at(x, 0, c) = samples[x][c];
  const HostImageDesc desc = DescFor<uint8_t>(&in, nullptr, 0);
  VxImage src(3, 1, 3), mask(3, 1, 1);
  mask.ReadHostInput(src, false, desc);
  // GetPixel takes the plane first, then x and y, so these three checks are the channels of pixel
  // 0, samples {0, 127, 255}.
  EXPECT_EQ(src.GetPixel(0, 0, 0), 0.0f);
  // EXPECT_EQ is exact, so the expected value is built the same way: 127 times the float
  // reciprocal of 255.
  EXPECT_EQ(src.GetPixel(1, 0, 0), 127.0f * (1.0f / 255.0f));
  EXPECT_EQ(src.GetPixel(2, 0, 0), 1.0f);
  // (255, 0, 0) fills planes 1, 0, 0.
  EXPECT_EQ(src.GetPixel(0, 1, 0), 1.0f);
  EXPECT_EQ(src.GetPixel(1, 1, 0), 0.0f);
  EXPECT_EQ(src.GetPixel(2, 1, 0), 0.0f);
}

// 16-bit full scale is 32768, not 65535: 32768 reads as 1.0, and 65535 reads as 65535 / 32768,
// just under 2, with no clamping to 1.
TEST(ReadHostInput, SixteenBitFullScaleIs32768) {
  HostBuffer<uint16_t> in(3, 1, 1);
  in.at(0, 0, 0) = 32768;
  in.at(1, 0, 0) = 65535;
  in.at(2, 0, 0) = 1;
  const HostImageDesc desc = DescFor<uint16_t>(&in, nullptr, 1);
  VxImage src(3, 1, 1), mask(3, 1, 1);
  mask.ReadHostInput(src, false, desc);
  EXPECT_EQ(src.GetPixel(0, 0, 0), 1.0f);
  EXPECT_EQ(src.GetPixel(0, 1, 0), 65535.0f / 32768.0f);
  EXPECT_EQ(src.GetPixel(0, 2, 0), 1.0f / 32768.0f);
}

TEST(ReadHostInput, LumaOptionAndItsThreePlaneNeed) {
  HostBuffer<float> in(4, 2, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) in.at(x, y, c) = 1.0f;
  const HostImageDesc desc = DescFor<float>(&in, nullptr, 2);
  VxImage src(4, 2, 3), mask(4, 2, 1);
  // All three channels at 1.0 must give a luma of 1.0 within 2e-7, so the test requires the luma
  // weights to add up to one up to float rounding.
  mask.ReadHostInput(src, true, desc);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(mask.GetPixel(0, x, y), 1.0f, 2e-7f);

  VxImage grey(4, 2, 1);
  // Luma needs three source planes: the same desc with a one-plane source throws
  // std::invalid_argument.
  EXPECT_THROW(mask.ReadHostInput(grey, true, desc), std::invalid_argument);
}

// Depth code 3 is none of the known depths, so nothing is written into src or mask; the sentinel
// is checked at the last pixel (4, 2).
TEST(ReadHostInput, UnknownDepthReadsNothing) {
  HostBuffer<uint8_t> in(5, 3, 3);
  HostImageDesc desc = DescFor<uint8_t>(&in, nullptr, 3);
  VxImage src(5, 3, 3), mask(5, 3, 1);
  FillSentinel(src);
  FillSentinel(mask);
  mask.ReadHostInput(src, true, desc);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(src.GetPixel(p, 4, 2), kSentinel);
  EXPECT_EQ(mask.GetPixel(0, 4, 2), kSentinel);
}

// Channel 0 varies per pixel, so pixel (5, 2) holds 5002 and reads as 5002 / 32768; channel 1 is
// 32768 and reads as exactly 1.
TEST(ReadHostInput, TwoPlaneInputReadsBothChannels) {
  HostBuffer<uint16_t> in(6, 3, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      in.at(x, y, 0) = uint16_t(1000 * x + y);
      in.at(x, y, 1) = uint16_t(32768);
    }
  const HostImageDesc desc = DescFor<uint16_t>(&in, nullptr, 1);
  VxImage src(6, 3, 2), mask(6, 3, 1);
  mask.ReadHostInput(src, false, desc);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(src.GetPixel(0, x, y), float(1000 * x + y) / 32768.0f);
      EXPECT_EQ(src.GetPixel(1, x, y), 1.0f);
    }
}

// Every sample of every depth goes in and comes back out unchanged, with band, tile and
// strip edges at 199, 200 and 201 rows, through the sequential reader and the parallel Pre.
template <class T>
void CheckRoundTrip(int depthCode, int h, bool parallelRead) {
  // v runs over 0..255. 16-bit samples use v * 257 to reach 0..65535, and floats use v / 100 -
  // 0.5, so negative and above-one values must pass through unchanged.
  const int w = 23;
  HostBuffer<T> in(w, h, 3), out(w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = (x * 7 + y * 31 + c * 85) % 256;
        if constexpr (std::is_same_v<T, uint8_t>) in.at(x, y, c) = T(v);
        if constexpr (std::is_same_v<T, uint16_t>) in.at(x, y, c) = T(v * 257);
        if constexpr (std::is_same_v<T, float>) in.at(x, y, c) = float(v) / 100.0f - 0.5f;
      }
  // This copy of the input bytes shows whether the read leaves the host input untouched.
  const std::vector<uint8_t> original = in.bytes;
  const HostImageDesc desc = DescFor<T>(&in, &out, depthCode);
  VxImage src(w, h, 3), mask(w, h, 1);
  // Pre and the sequential reader must fill src alike, since the same Post and checks follow
  // either.
  if (parallelRead)
    Pre(src, desc);
  else
    mask.ReadHostInput(src, false, desc);
  // Post checks the other image's size even without a blend, so this unused image is given the
  // same size.
  VxImage none(w, h, 3);
  // With amount 0 and no YCbCr, samples go out multiplied by 255 or 32768 and truncated, which
  // must restore every input exactly.
  Post(src, none, 0.0f, false, desc, false);
  EXPECT_EQ(in.bytes, original);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(out.at(x, y, c), in.at(x, y, c)) << x << "," << y << "," << c;
  EXPECT_TRUE(out.PaddingIntact());
}

TEST(HostTransfer, RoundTripUnchangedAcrossBandEdges) {
  // The heights sit on either side of the band, tile and strip edges named above, for each depth
  // and each reader.
  for (int h : {1, 9, 10, 11, 199, 200, 201}) {
    for (bool parallel : {false, true}) {
      SCOPED_TRACE(testing::Message() << "height " << h << (parallel ? " Pre" : " ReadHostInput"));
      CheckRoundTrip<uint8_t>(0, h, parallel);
      CheckRoundTrip<uint16_t>(1, h, parallel);
      CheckRoundTrip<float>(2, h, parallel);
    }
  }
}

// The reader shares strips out over the threads; the source and the luma must not depend on
// how many there are, with strips cut at band edges (201 rows: bands of 51, 51, 51, 48).
TEST(ReadHostInput, SameBitsOnAnyNumberOfThreads) {
  // The 16-bit values run up to 39999, so some read above 1.0; h = 201 gives the four bands from
  // the comment above.
  const int w = 37, h = 201;
  HostBuffer<uint16_t> in(w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) in.at(x, y, c) = uint16_t((x * 977 + y * 131 + c * 7919) % 40000);
  const HostImageDesc desc = DescFor<uint16_t>(&in, nullptr, 1);
  const int all = omp_get_max_threads();
  VxImage src[2] = {VxImage(w, h, 3), VxImage(w, h, 3)};
  VxImage mask[2] = {VxImage(w, h, 1), VxImage(w, h, 1)};
  for (int run = 0; run < 2; ++run) {
    // The first run uses one thread and the second uses all of them, or 4 when only one is
    // available, so the two runs differ in thread count.
    omp_set_num_threads(run == 0 ? 1 : (all > 1 ? all : 4));
    FillSentinel(src[run]);
    FillSentinel(mask[run]);
    mask[run].ReadHostInput(src[run], true, desc);
  }
  // The thread count is restored so that later tests run with the default.
  omp_set_num_threads(all);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The one-thread mask must be written everywhere before it is compared with the other run.
      ASSERT_NE(mask[0].GetPixel(0, x, y), kSentinel) << x << "," << y;
      ASSERT_TRUE(SameBits(mask[0].GetPixel(0, x, y), mask[1].GetPixel(0, x, y))) << x << "," << y;
      for (int c = 0; c < 3; ++c) {
        // Each source sample must equal the host sample over 32768, as well as match across runs.
        ASSERT_EQ(src[0].GetPixel(c, x, y), float(in.at(x, y, c)) / 32768.0f) << x << "," << y;
        ASSERT_TRUE(SameBits(src[0].GetPixel(c, x, y), src[1].GetPixel(c, x, y))) << x << "," << y;
      }
    }
}

// The images of one transfer against each other: what the strips would read or write
// outside an image, or write into pixels that are written twice, is refused before any row
// or host sample is touched.
TEST(HostTransfer, MismatchedOrSharedImagesAreRefusedBeforeAnyRow) {
  // Every input byte is 77, so any read would replace the sentinel; out is compared byte for byte
  // after each case.
  const int w = 9, h = 203;
  HostBuffer<uint8_t> in(w, h, 3), out(w, h, 1);
  for (uint8_t& b : in.bytes) b = 77;
  const HostImageDesc desc = DescFor<uint8_t>(&in, &out, 0);
  VxImage rgb(w, h, 3), mask(w, h, 1), narrow(w - 1, h, 1), shortMask(w, h - 1, 1), empty;
  // canvas has one row more than the others, so rowBelow and top are w-by-h views that share all
  // but one row.
  VxImage canvas(w, h + 1, 3);
  // plane0 views plane 0 of rgb, so luma into it would land in the source; this is refused with
  // kStsBadArgErr.
  VxImage plane0 = rgb.GetPlane(0), rowBelow = canvas.GetRoi(0, 1, w, h), top = canvas.GetRoi(0, 0, w, h);
  // A region of width -1 must be refused as a size error rather than taken as empty.
  VxImage negative = mask.GetRoi(0, 0, -1, h);
  struct Case {
    const char* name;
    std::function<void()> call;
    IppStatus code;
  } cases[] = {
      {"luma into a narrower mask", [&] { narrow.ReadHostInput(rgb, true, desc); }, kStsSizeErr},
      {"luma into a shorter mask", [&] { shortMask.ReadHostInput(rgb, true, desc); }, kStsSizeErr},
      {"luma into a mask of negative width", [&] { negative.ReadHostInput(rgb, true, desc); }, kStsSizeErr},
      {"luma into a plane of the source", [&] { plane0.ReadHostInput(rgb, true, desc); }, kStsBadArgErr},
      {"luma into a row below the source", [&] { rowBelow.ReadHostInput(top, true, desc); }, kStsBadArgErr},
      {"an image narrower than other", [&] { Post(narrow, mask, 0.0f, false, desc, false); }, kStsSizeErr},
      {"an image shorter than other", [&] { Post(shortMask, mask, 0.0f, false, desc, false); }, kStsSizeErr},
      {"an empty other", [&] { Post(mask, empty, 0.0f, false, desc, false); }, kStsSizeErr},
      {"an empty image", [&] { Post(empty, mask, 0.0f, false, desc, false); }, kStsSizeErr},
      {"a blend with itself", [&] { Post(mask, mask, 0.5f, false, desc, true); }, kStsBadArgErr},
      {"a blend with a row below", [&] { Post(top, rowBelow, 0.5f, false, desc, true); }, kStsBadArgErr},
  };
  for (VxImage* img : {&rgb, &mask, &narrow, &shortMask, &canvas}) FillSentinel(*img);
  const std::vector<uint8_t> outBefore = out.bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing_support::StatusOf(c.call), c.code);
    // Every pixel of every image must still hold the sentinel, so each refusal comes before any
    // row is touched, not part-way through.
    for (const VxImage* img : {&rgb, &mask, &narrow, &shortMask, &canvas})
      for (int p = 0; p < img->planes; ++p)
        for (int y = 0; y < img->height; ++y)
          for (int x = 0; x < img->width; ++x) ASSERT_EQ(img->GetPixel(p, x, y), kSentinel);
    EXPECT_EQ(out.bytes, outBefore);
  }
  // The empty image stays empty after being passed to Post.
  EXPECT_TRUE(empty.IsEmpty());
}

// A mask or an image larger than the rows the strips are cut by is written in its top-left
// region: the same values as an image of the exact size, nothing outside it, and no host
// row past the other image's.
TEST(HostTransfer, LargerImagesAreWrittenInTheirTopLeftRegion) {
  // The larger mask has 5 extra columns and 29 extra rows, and 201 rows make the reader cut
  // several strips.
  const int w = 11, h = 201, extra = 29;
  HostBuffer<uint8_t> in(w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) in.at(x, y, c) = uint8_t((x * 13 + y * 7 + c * 50) % 256);
  const HostImageDesc desc = DescFor<uint8_t>(&in, nullptr, 0);
  VxImage src(w, h, 3), exact(w, h, 1), large(w + 5, h + extra, 1);
  FillSentinel(large);
  // exact gives the reference luma; large must hold the same bits in its top-left w-by-h region
  // and keep the sentinel everywhere else.
  exact.ReadHostInput(src, true, desc);
  large.ReadHostInput(src, true, desc);
  for (int y = 0; y < large.height; ++y)
    for (int x = 0; x < large.width; ++x)
      ASSERT_TRUE(SameBits(large.GetPixel(0, x, y), x < w && y < h ? exact.GetPixel(0, x, y) : kSentinel))
          << x << "," << y;

  // Both output buffers have h + extra rows, so the desc describes more rows than other has, yet
  // only h may be written.
  HostBuffer<uint8_t> fromExact(w, h + extra, 1), fromLarge(w, h + extra, 1);
  VxImage other(w, h, 1);
  FillImage(other, [](int, int, int) { return 0.25f; });
  // Amount 1.0 with blend false means no blend; other only bounds the rows written.
  Post(exact, other, 1.0f, false, DescFor<uint8_t>(nullptr, &fromExact, 0), false);
  Post(large, other, 1.0f, false, DescFor<uint8_t>(nullptr, &fromLarge, 0), false);
  EXPECT_EQ(fromLarge.bytes, fromExact.bytes);
  // Rows past other's height must keep kPad in their first byte.
  for (int y = h; y < h + extra; ++y) ASSERT_EQ(fromLarge.at(0, y, 0), kPad) << y;
}

TEST(HostTransfer, EveryEightBitSampleSurvivesTheRoundTrip) {
  // All 256 8-bit values in one row: reading by 1/255 and writing by 255 with truncation must give
  // each one back, so no value may land just below its integer.
  HostBuffer<uint8_t> in(256, 1, 1), out(256, 1, 1);
  for (int x = 0; x < 256; ++x) in.at(x, 0, 0) = uint8_t(x);
  const HostImageDesc desc = DescFor<uint8_t>(&in, &out, 0);
  VxImage src(256, 1, 1), mask(256, 1, 1);
  mask.ReadHostInput(src, false, desc);
  Post(src, mask, 0.0f, false, desc, false);
  for (int x = 0; x < 256; ++x) EXPECT_EQ(out.at(x, 0, 0), x);
}

TEST(Post, ScalesTruncatesAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {0.5f, 0.999f, 1.2f, -0.3f, 1.0f, 2.5f, nan, inf, -inf, 0.0f};
  const int n = int(std::size(values));
  // 8-bit: 0.5 * 255 = 127.5 truncates to 127 and 0.999 * 255 = 254.745 to 254; 1.2, 2.5 and
  // infinity saturate at 255; -0.3, NaN and -infinity give 0.
  const int expect8[] = {127, 254, 255, 0, 255, 255, 0, 255, 0, 0};
  // 16-bit: 0.999 * 32768 = 32735.2 becomes 32735, 1.2 * 32768 = 39321.6 becomes 39321, 1.0 gives
  // 32768, and 2.5 * 32768 = 81920 saturates at 65535.
  const int expect16[] = {16384, 32735, 39321, 0, 32768, 65535, 0, 65535, 0, 0};
  auto image = [&] {
    auto img = std::make_unique<VxImage>(n, 1, 1);
    FillImage(*img, [&](int, int x, int) { return values[x]; });
    return img;
  };
  HostBuffer<uint8_t> out8(n, 1, 1);
  HostBuffer<uint16_t> out16(n, 1, 1);
  HostBuffer<float> out32(n, 1, 1);
  auto img8 = image(), img16 = image(), img32 = image();
  // Each image is its own other here, and blend is false.
  Post(*img8, *img8, 0.0f, false, DescFor<uint8_t>(nullptr, &out8, 0), false);
  Post(*img16, *img16, 0.0f, false, DescFor<uint16_t>(nullptr, &out16, 1), false);
  Post(*img32, *img32, 0.0f, false, DescFor<float>(nullptr, &out32, 2), false);
  for (int x = 0; x < n; ++x) {
    SCOPED_TRACE(values[x]);
    EXPECT_EQ(out8.at(x, 0, 0), expect8[x]);
    EXPECT_EQ(out16.at(x, 0, 0), expect16[x]);
    // Float output keeps every value bit for bit, NaN and the infinities included.
    EXPECT_TRUE(SameBits(out32.at(x, 0, 0), values[x]));
  }
}

TEST(Post, BlendAndYCbCrOptions) {
  const int w = 5, h = 3;
  // Each run writes a fresh image, whose pixel 0 is 1.4 and pixel x is 0.2 * x, and returns row 1
  // of the float output.
  auto run = [&](float amount, bool blend, VxImage& other) {
    VxImage img(w, h, 1);
    FillImage(img, [](int, int x, int) { return x == 0 ? 1.4f : 0.2f * float(x); });
    HostBuffer<float> out(w, h, 1);
    Post(img, other, amount, false, DescFor<float>(nullptr, &out, 2), blend);
    std::vector<float> v;
    for (int x = 0; x < w; ++x) v.push_back(out.at(x, 1, 0));
    return v;
  };
  VxImage other(w, h, 1);
  FillImage(other, [](int, int, int) { return 0.4f; });
  // With a blend of amount 0.25 the output is the image clamped to 1, times 0.25, plus other times
  // 0.75: x = 0 gives 0.25 + 0.3 = 0.55, and x = 2 gives 0.1 + 0.3 = 0.4.
  const std::vector<float> blended = run(0.25f, true, other);
  EXPECT_EQ(blended[0], 1.0f * 0.25f + 0.4f * 0.75f);  // clamped to 1 before the blend
  EXPECT_EQ(blended[2], 0.4f * 0.25f + 0.4f * 0.75f);
  EXPECT_EQ(other.GetPixel(0, 3, 2), 0.4f * 0.75f);  // other is scaled in place

  // Amounts of 1, 3 and NaN leave the image unclamped and unblended and leave other unscaled, even
  // with blend set.
  for (float amount : {1.0f, 3.0f, std::nanf("")}) {
    VxImage fresh(w, h, 1);
    FillImage(fresh, [](int, int, int) { return 0.4f; });
    const std::vector<float> plain = run(amount, true, fresh);
    EXPECT_EQ(plain[0], 1.4f) << amount;  // unclamped, unblended
    EXPECT_EQ(fresh.GetPixel(0, 3, 2), 0.4f);
  }
  VxImage fresh(w, h, 1);
  FillImage(fresh, [](int, int, int) { return 0.4f; });
  // Without the blend flag, an amount of 0.25 changes nothing either.
  EXPECT_EQ(run(0.25f, false, fresh)[0], 1.4f);

  // Y, Cb, Cr = (0.5, 0, 0) is grey 0.5.
  VxImage ycc(w, h, 3);
  FillImage(ycc, [](int p, int, int) { return p == 0 ? 0.5f : 0.0f; });
  HostBuffer<uint8_t> out(w, h, 3);
  // YCbCr (0.5, 0, 0) becomes 0.5 in each channel, and 0.5 * 255 = 127.5 truncates to 127.
  Post(ycc, ycc, 0.0f, true, DescFor<uint8_t>(nullptr, &out, 0), false);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out.at(2, 1, c), 127) << c;

  VxImage grey(w, h, 1);
  // YCbCr needs three planes, and a blend needs an other with as many planes as the image; both
  // mismatches throw std::invalid_argument.
  EXPECT_THROW(Post(grey, grey, 0.0f, true, DescFor<uint8_t>(nullptr, &out, 0), false),
               std::invalid_argument);
  EXPECT_THROW(Post(grey, ycc, 0.5f, false, DescFor<uint8_t>(nullptr, &out, 0), true),
               std::invalid_argument);
}

TEST(Post, UnknownDepthWritesNothingAndThreadsDoNotMatter) {
  const int w = 31, h = 201;
  VxImage img(w, h, 1);
  FillImage(img, [](int, int x, int y) { return float(x * y % 97) / 96.0f; });
  HostBuffer<uint8_t> out(w, h, 1);
  // img is kept unchanged and Post always gets a copy, so every call starts from the same pixels
  // whatever Post does to its image.
  VxImage copy(w, h, 1);
  copy.CopyFrom(img);
  // Depth code 3 leaves every output byte, padding included, at kPad.
  Post(copy, copy, 0.0f, false, DescFor<uint8_t>(nullptr, &out, 3), false);
  for (uint8_t b : out.bytes) ASSERT_EQ(b, kPad);

  const int all = omp_get_max_threads();
  std::vector<uint8_t> results[2];
  for (int run = 0; run < 2; ++run) {
    omp_set_num_threads(run == 0 ? 1 : (all > 1 ? all : 4));
    VxImage again(w, h, 1);
    again.CopyFrom(img);
    HostBuffer<uint16_t> o(w, h, 1);
    // One thread, then several: the 16-bit output bytes must be identical.
    Post(again, again, 0.0f, false, DescFor<uint16_t>(nullptr, &o, 1), false);
    results[run] = o.bytes;
  }
  omp_set_num_threads(all);
  EXPECT_EQ(results[0], results[1]);
}

TEST(WholeImageTransfer, CreateAndStoreMoveUnscaledSamples) {
  for (int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    HostBuffer<uint16_t> in(9, 4, channels), out(9, 4, channels);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x)
        for (int c = 0; c < channels; ++c) in.at(x, y, c) = uint16_t(x * 1000 + y * 10 + c);
    const HostImageDesc desc = DescFor<uint16_t>(&in, &out, 1);
    // CreateFromHostInput makes an image with desc.planes planes and copies samples without the
    // 1/32768 scale, so pixel (8, 3) holds 8030 + c; StoreHostOutput writes them back unscaled.
    std::unique_ptr<VxImage> img(VxImage::CreateFromHostInput(desc));
    ASSERT_EQ(img->planes, channels);
    for (int c = 0; c < channels; ++c) EXPECT_EQ(img->GetPixel(c, 8, 3), float(8000 + 30 + c));
    img->StoreHostOutput(desc);
    EXPECT_EQ(out.bytes, in.bytes);
  }
  HostImageDesc empty{};
  empty.width = 0;
  empty.height = 4;
  empty.planes = 3;
  // A zero-width description is refused with NO_MEMORY_ERROR; the delete matters only if an image
  // comes back.
  EXPECT_THROW(delete VxImage::CreateFromHostInput(empty), NO_MEMORY_ERROR);
}

TEST(HostTransfer, MissingTemporaryIsAnErrorNotUnreadRows) {
  // One band on the calling thread, and four bands whose strips are read by several threads.
  for (int h : {12, 201}) {
    SCOPED_TRACE(h);
    HostBuffer<uint8_t> in(8, h, 3);
    const HostImageDesc desc = DescFor<uint8_t>(&in, nullptr, 0);
    VxImage src(8, h, 3), mask(8, h, 1);
    // The failure set up here must surface from the read as NO_MEMORY_ERROR rather than leave rows
    // unread; -1 switches failing off before the next case.
    KitFailAllocationsAfter(1);
    EXPECT_THROW(mask.ReadHostInput(src, false, desc), NO_MEMORY_ERROR);
    KitFailAllocationsAfter(-1);
  }

  // From the parallel tiles of Post (four tiles from 200 rows), carried to this thread.
  VxImage rgb(8, 201, 3);
  FillImage(rgb, [](int, int, int) { return 0.5f; });
  HostBuffer<uint16_t> out(8, 201, 3);
  // With failing from the first allocation on, the error raised inside Post's parallel tiles must
  // reach this thread as NO_MEMORY_ERROR.
  KitFailAllocationsAfter(0);
  EXPECT_THROW(Post(rgb, rgb, 0.0f, false, DescFor<uint16_t>(nullptr, &out, 1), false), NO_MEMORY_ERROR);
  KitFailAllocationsAfter(-1);
}

}  // namespace
