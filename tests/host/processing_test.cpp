/*
 * Exercises ProcessImage, which reads an interleaved image described by a HostImageDesc and writes
 * a one-plane mask under FilterSettings. HostRun builds a padded input and an output pre-filled
 * with kPad, so each test can check that only the sample bytes of the output rows change. Defaults
 * and Identity give baseline settings that each test then varies. The tests cover depth codes 0, 1
 * and 2 (8-bit, 16-bit and float samples), plane counts, mask-source fallbacks, non-finite floats,
 * refused descriptors, independence from thread count and padding, and misaligned buffers.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "host/processing.h"
#include "image/vx_image.h"

namespace {

// Every output buffer starts filled with this byte, so any byte outside a row's samples that no
// longer holds it was written by ProcessImage.
constexpr uint8_t kPad = 0xEE;

// The scripting defaults: every control value 0, contrast 0, feather 1, luma, linear basis.
FilterSettings Defaults() {
  // Value-initialised, so every field not set below starts at zero, the curve points included.
  // DefaultSettingsWriteZeros expects that all-zero curve to give a zero mask.
  FilterSettings s{};
  s.autoLevels = false;
  s.maskSource = 1;
  s.kernelType = 1;
  s.contrast = 0;
  s.feather = 1;
  return s;
}

FilterSettings Identity() {
  FilterSettings s = Defaults();
  // Points k/10 for k = 0..10 make the curve a straight line from 0 to 1. With feather 0 as well,
  // the mask should reproduce its source, which IdentityCurveReturnsTheLuma checks to within one
  // step.
  for (int k = 0; k < 11; ++k) s.curve[k] = float(k) / 10.0f;
  s.feather = 0;
  return s;
}

// Interleaved input and one-plane output, rows padded with bytes that must stay untouched.
struct HostRun {
  // pad counts samples, not bytes. For w=33, ch=3, 8-bit and pad 7, the input step is 1*(99+7)=106
  // bytes and the output step is 40. Both buffers get at least one row when h<=0, so data() still
  // gives a pointer.
  HostRun(int w, int h, int ch, int depthCode, int pad = 7)
      : sampleBytes(depthCode == 0 ? 1 : depthCode == 1 ? 2 : 4), channels(ch) {
    desc.width = w;
    desc.height = h;
    desc.planes = ch;
    desc.depthCode = depthCode;
    desc.inputStep = sampleBytes * (w * ch + pad);
    desc.outputStep = sampleBytes * (w + pad);
    input.assign(size_t(desc.inputStep) * size_t(h > 0 ? h : 1), 0);
    output.assign(size_t(desc.outputStep) * size_t(h > 0 ? h : 1), kPad);
    desc.inputPixels = input.data();
    desc.outputPixels = output.data();
  }
  template <class T>
  T& In(int x, int y, int c) {
    // Sample c of pixel x in row y, interleaved as channels per pixel. The row start comes from
    // inputStep, so any padding is skipped.
    return reinterpret_cast<T*>(input.data() + size_t(y) * desc.inputStep)[x * channels + c];
  }
  template <class T>
  T Out(int x, int y) const {
    T v;
    // memcpy reads the sample without needing the output address to be aligned for T.
    std::memcpy(&v, output.data() + size_t(y) * desc.outputStep + size_t(x) * sizeof(T), sizeof(T));
    return v;
  }
  bool PaddingIntact() const {
    // Checks only the bytes past width*sampleBytes in each row, that is the padding. Each test
    // checks the sample bytes itself.
    for (int y = 0; y < desc.height; ++y)
      for (int b = desc.width * sampleBytes; b < desc.outputStep; ++b)
        if (output[size_t(y) * desc.outputStep + size_t(b)] != kPad) return false;
    return true;
  }
  int sampleBytes;
  int channels;
  HostImageDesc desc{};
  std::vector<uint8_t> input, output;
};

TEST(ProcessImage, DefaultSettingsWriteZeros) {
  for (int depth : {0, 1}) {
    HostRun r(33, 21, 3, depth);
    // i*37 truncated to a byte gives every sample a varied non-zero pattern, so a zero output
    // comes from the settings and not from the input.
    for (size_t i = 0; i < r.input.size(); ++i) r.input[i] = uint8_t(i * 37);
    const std::vector<uint8_t> original = r.input;
    const FilterSettings s = Defaults();
    ProcessImage(&r.desc, &s);
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 33; ++x)
        ASSERT_EQ(depth == 0 ? int(r.Out<uint8_t>(x, y)) : int(r.Out<uint16_t>(x, y)), 0);
    EXPECT_EQ(r.input, original);  // the input is never written
    EXPECT_TRUE(r.PaddingIntact());
  }
}

TEST(ProcessImage, IdentityCurveReturnsTheLuma) {
  HostRun r(40, 12, 3, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x)
      for (int c = 0; c < 3; ++c) r.In<uint8_t>(x, y, c) = uint8_t(x * 6);
  const FilterSettings s = Identity();
  ProcessImage(&r.desc, &s);
  // The ramp reaches 234 at x=39. For a grey pixel the test expects the luma to equal the value,
  // so the identity curve should give it back within 1.
  for (int x = 0; x < 40; ++x) EXPECT_NEAR(int(r.Out<uint8_t>(x, 5)), x * 6, 1) << x;
}

TEST(ProcessImage, FourPlanesAreClampedToThree) {
  // Both buffers hold three channels. Setting four planes on one checks that ProcessImage rewrites
  // desc.planes to 3 and then reads exactly the same bytes.
  HostRun three(17, 9, 3, 1), four(17, 9, 3, 1);
  for (size_t i = 0; i < three.input.size(); ++i) three.input[i] = four.input[i] = uint8_t(i * 11);
  four.desc.planes = 4;
  const FilterSettings s = Identity();
  ProcessImage(&three.desc, &s);
  ProcessImage(&four.desc, &s);
  EXPECT_EQ(four.desc.planes, 3);
  EXPECT_EQ(four.output, three.output);
}

TEST(ProcessImage, OneAndTwoPlaneInputsUseTheGreyPlane) {
  // Two planes are grey and transparency: every mode, GreenChannel (9) included, gives the
  // grey plane's mask, as one plane does.
  HostRun grey(21, 8, 1, 0), withAlpha(21, 8, 2, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 21; ++x) {
      const uint8_t v = uint8_t(x * 12 + y);
      grey.In<uint8_t>(x, y, 0) = v;
      withAlpha.In<uint8_t>(x, y, 0) = v;
      withAlpha.In<uint8_t>(x, y, 1) = 255;
    }
  FilterSettings s = Identity();
  s.maskSource = 1;
  ProcessImage(&grey.desc, &s);
  // The modes include 12 and -3 as well as the named ones. With two planes every one of them must
  // give the single-plane result.
  for (int32_t mode : {0, 1, 2, 5, 7, 9, 10, 11, 12, -3}) {
    s.maskSource = mode;
    // Refilled before each run, so a run that wrote nothing cannot pass on the bytes of the
    // previous mode.
    std::fill(withAlpha.output.begin(), withAlpha.output.end(), kPad);
    ProcessImage(&withAlpha.desc, &s);
    EXPECT_EQ(withAlpha.output, grey.output) << mode;
  }
}

TEST(ProcessImage, UnknownMaskSourceFallsBackToLuma) {
  HostRun luma(19, 7, 3, 1), odd(19, 7, 3, 1);
  for (size_t i = 0; i < luma.input.size(); ++i) luma.input[i] = odd.input[i] = uint8_t(i * 29);
  FilterSettings s = Identity();
  ProcessImage(&luma.desc, &s);
  // A large positive value and a negative one must both give the luma output byte for byte.
  for (int32_t mode : {12, -1, 1 << 30}) {
    s.maskSource = mode;
    std::fill(odd.output.begin(), odd.output.end(), kPad);
    ProcessImage(&odd.desc, &s);
    EXPECT_EQ(odd.output, luma.output) << mode;
  }
}

TEST(ProcessImage, FloatValuesOutsideUnitRangeReachTheCurveSafely) {
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {1.5f, -0.2f, std::nanf(""), inf, -inf, 0.5f, 1.0000001f, -0.0005f};
  // Ends of the identity curve: above the range reads the top, below and NaN the bottom.
  const float expected[] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 511.0f / 1023.0f, 1.0f, 0.0f};
  for (int channels : {1, 3}) {
    for (bool autoLevels : {false, true}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, autoLevels " << autoLevels);
      HostRun r(8, 3, channels, 2);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
          for (int c = 0; c < channels; ++c) r.In<float>(x, y, c) = values[x];
      FilterSettings s = Identity();
      s.maskSource = 0;
      s.autoLevels = autoLevels;
      ProcessImage(&r.desc, &s);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) {
          const float v = r.Out<float>(x, y);
          // With autoLevels on, exact values are not checked, only that each output stays within
          // [0, 1].
          ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << x << ": " << v;
          if (!autoLevels) {
            ASSERT_NEAR(v, expected[x], 1e-6f) << x;
          }
        }
    }
  }
}

// Records with a bad depth, plane count or step, or with no input buffer, must throw
// std::invalid_argument. Zero or negative width or height must throw NO_MEMORY_ERROR instead, even
// with a null input as in "height 0". In every case no output byte may change, and a refused
// record keeps its planes value.
TEST(ProcessImage, RefusesBadRecordsBeforeTouchingAnything) {
  const FilterSettings s = Identity();
  struct Case {
    const char* name;
    int width, height, planes, depthCode, inputStep;
    bool nullInput;
    bool invalidArgument;
  } cases[] = {
      {"depth 3", 8, 8, 3, 3, 64, false, true},
      {"depth -1", 8, 8, 3, -1, 64, false, true},
      {"planes 0", 8, 8, 0, 0, 64, false, true},
      {"input step 0", 8, 8, 3, 0, 0, false, true},
      {"negative input step", 8, 8, 3, 0, -64, false, true},
      {"no input buffer", 8, 8, 3, 0, 64, true, true},
      {"width 0", 0, 8, 3, 0, 0, false, false},
      {"height 0", 8, 0, 3, 1, 64, true, false},
      {"negative width", -4, 8, 1, 2, 64, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r(8, 8, 3, 0);
    r.desc.width = c.width;
    r.desc.height = c.height;
    r.desc.planes = c.planes;
    r.desc.depthCode = c.depthCode;
    r.desc.inputStep = c.inputStep;
    if (c.nullInput) r.desc.inputPixels = nullptr;
    if (c.invalidArgument) {
      EXPECT_THROW(ProcessImage(&r.desc, &s), std::invalid_argument);
    } else {
      EXPECT_THROW(ProcessImage(&r.desc, &s), NO_MEMORY_ERROR);
    }
    for (uint8_t b : r.output) ASSERT_EQ(b, kPad);
    if (c.invalidArgument) {
      // The planes value is checked only for invalid_argument cases, where it must stay unclamped.
      EXPECT_EQ(r.desc.planes, c.planes);
    }
  }
}

// One multi-thread run on tight rows, one on padded rows and one single-thread run must all give
// identical mask bytes, at three heights around 200.
TEST(ProcessImage, SameBytesWhateverThePaddingAndThreads) {
  FilterSettings s = Identity();
  s.curve[3] = 0.8f;
  s.feather = 3.0f;
  s.maskSource = 5;
  s.autoLevels = true;
  const int all = omp_get_max_threads();
  for (int h : {199, 200, 201}) {
    SCOPED_TRACE(h);
    HostRun tight(45, h, 3, 1, 0), padded(45, h, 3, 1, 9), single(45, h, 3, 1, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 45; ++x)
        for (int c = 0; c < 3; ++c) {
          // The modulo keeps values below 40000, well within 16 bits, and x, y and c all feed in,
          // so the channels differ.
          const uint16_t v = uint16_t((x * 977 + y * 131 + c * 7919) % 40000);
          tight.In<uint16_t>(x, y, c) = v;
          padded.In<uint16_t>(x, y, c) = v;
        }
    // single shares tight's input bytes but writes its own output, so comparing the two outputs
    // isolates the thread count.
    single.input = tight.input;
    single.desc.inputPixels = single.input.data();
    // When only one thread is available, four are forced, so the first runs differ in thread count
    // from the single-thread run.
    omp_set_num_threads(all > 1 ? all : 4);
    ProcessImage(&tight.desc, &s);
    ProcessImage(&padded.desc, &s);
    omp_set_num_threads(1);
    ProcessImage(&single.desc, &s);
    // Restores the process-wide thread count for the tests that follow.
    omp_set_num_threads(all);
    EXPECT_EQ(single.output, tight.output);
    EXPECT_TRUE(padded.PaddingIntact());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 45; ++x) ASSERT_EQ(padded.Out<uint16_t>(x, y), tight.Out<uint16_t>(x, y));
  }
}

// The host's rows may start at any byte: 16-bit and float buffers whose base or row step is
// not a multiple of the sample size give the mask of the same pixels in aligned buffers,
// bit for bit, and nothing outside the output rows is written.
TEST(ProcessImage, BuffersAtAnyByteGiveTheSameMask) {
  FilterSettings s = Identity();
  s.curve[4] = 0.9f;
  s.feather = 1.5f;
  s.maskSource = 5;
  const struct {
    int inOffset, inPad, outOffset, outPad;
  } layouts[] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 3},
                 {3, 5, 1, 1}, {1, 3, 3, 7}, {2, 2, 2, 2}};
  constexpr int kWidth = 29, kHeight = 203;
  for (int depthCode : {1, 2}) {
    for (int planes : {1, 2, 3}) {
      HostRun aligned(kWidth, kHeight, planes, depthCode, 0);
      for (size_t i = 0; i < aligned.input.size(); i += size_t(aligned.sampleBytes)) {
        if (depthCode == 1) {
          const uint16_t v = uint16_t((i * 2654435761u) % 40000);
          std::memcpy(&aligned.input[i], &v, 2);
        } else {
          // (i*2654435761)%1201/1000 - 0.1 spans -0.1 to 1.1, so some floats fall outside the unit
          // range.
          const float v = float((i * 2654435761u) % 1201) / 1000.0f - 0.1f;
          std::memcpy(&aligned.input[i], &v, 4);
        }
      }
      // This aligned run, with no padding, is the reference that every layout must reproduce.
      ProcessImage(&aligned.desc, &s);
      const size_t inRow = size_t(aligned.desc.inputStep);
      const size_t outRow = size_t(aligned.desc.outputStep);
      for (const auto& l : layouts) {
        SCOPED_TRACE(testing::Message() << "depth code " << depthCode << ", " << planes
                                        << " planes, input at +" << l.inOffset << " step +"
                                        << l.inPad << ", output at +" << l.outOffset
                                        << " step +" << l.outPad);
        const size_t inStep = inRow + size_t(l.inPad), outStep = outRow + size_t(l.outPad);
        // Gap bytes are filled with 0x77 and must not affect the mask.
        std::vector<uint8_t> input(size_t(l.inOffset) + inStep * kHeight, 0x77);
        std::vector<uint8_t> output(size_t(l.outOffset) + outStep * kHeight, kPad);
        for (int y = 0; y < kHeight; ++y) {
          // Copies each packed row to its shifted, longer-stepped position. The extra bytes keep
          // 0x77.
          std::memcpy(&input[l.inOffset + y * inStep], &aligned.input[y * inRow], inRow);
        }
        const std::vector<uint8_t> inputBefore = input;
        HostImageDesc desc = aligned.desc;
        desc.inputPixels = input.data() + l.inOffset;
        desc.outputPixels = output.data() + l.outOffset;
        desc.inputStep = int32_t(inStep);
        desc.outputStep = int32_t(outStep);
        ProcessImage(&desc, &s);
        // The input, gap bytes included, must come back unchanged.
        EXPECT_EQ(input, inputBefore);
        for (size_t i = 0; i < output.size(); ++i) {
          // A byte belongs to a row's samples when it lies at or past outOffset and its position
          // within its step is below outRow. With outOffset 3 and step outRow+7, the first 3 bytes
          // and the last 7 of each step must keep kPad.
          const bool inRowBytes = i >= size_t(l.outOffset) &&
                                  (i - l.outOffset) % outStep < outRow;
          if (!inRowBytes) {
            ASSERT_EQ(output[i], kPad) << "byte " << i;
          }
        }
        for (int y = 0; y < kHeight; ++y) {
          // Row y of the shifted output must equal row y of the aligned reference, bit for bit.
          ASSERT_EQ(std::memcmp(&output[l.outOffset + y * outStep], &aligned.output[y * outRow],
                                outRow),
                    0)
              << "row " << y;
        }
      }
    }
  }
}

}  // namespace
