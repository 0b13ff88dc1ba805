// Settings and samples no sensible user sends, and buffers whose byte offsets pass 32 bits:
// each run ends with a usable mask or a plain error, never with a crash or a wild read.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/plugin_main.h"
#include "image/vx_image.h"
#include "tests/stress/stress_support.h"

namespace {

using stress::Settings;

// Positive float infinity, used both as a feather value and as one of the special samples written
// into the image.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Reads a raw byte buffer as samples of type T. The count is truncated, so bytes that do not fill
// a whole T are dropped: 10 bytes read as uint16_t give 5 values, and 11 bytes also give 5. memcpy
// avoids the alignment and aliasing trouble a pointer cast would have.
template <class T>
std::vector<T> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// Runs each feather value through the whole plugin at 16 and 32 bits and judges the result against
// the unfeathered reference mask of the same image.
TEST(HostileInput, FeathersOfAnySizeGiveABlurOrAPlainError) {
  // Holds the OpenMP team at two threads for this test and restores the previous count when the
  // test ends.
  const stress::TeamSize team;
  Settings s;
  s.maskSource = 5;
  s.curve[2] = 0.9f;
  for (int depth : {16, 32}) {
    SCOPED_TRACE(depth);
    const HostImage image = stress::GradientImage(37, 29, 3, depth);
    // The case loop leaves s.feather at the last case (infinity). Without this reset, the second
    // depth's reference would be made with an infinite feather.
    s.feather = 0;
    // The rectangle covers the whole 37-wide, 29-high image, so the reference has no zero margin.
    const std::vector<uint8_t> sharp = stress::ReferenceMask(image, HostRect32{0, 0, 29, 37}, s);
    // kSharp demands output identical to the sharp mask. kBlurred demands success with samples
    // inside the sharp range. kBlurredOrRefused also accepts the generic error.
    enum Outcome { kSharp, kBlurred, kBlurredOrRefused };
    const struct {
      float feather;
      Outcome outcome;
    } cases[] = {
        {std::nanf(""), kSharp},
        {-std::nanf(""), kSharp},
        {-kInf, kSharp},
        {-1e30f, kSharp},
        {-0.0f, kSharp},
        // Positive but far too small to move a sample.
        {1e-30f, kSharp},
        {std::numeric_limits<float>::denorm_min(), kSharp},
        {1e5f, kBlurred},
        {1e7f, kBlurred},
        {3e7f, kBlurredOrRefused},
        {1e30f, kBlurredOrRefused},
        {std::numeric_limits<float>::max(), kBlurredOrRefused},
        {kInf, kBlurredOrRefused},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "feather " << c.feather);
      s.feather = c.feather;
      // A fresh host for each case, so no state carries from one run to the next.
      StandInHost host(PluginMain, image);
      host.SetScriptKeys(stress::Keys(s));
      const StandInHost::RunOutcome outcome = host.Run();
      // Every lock the plugin took is released, whether the run succeeded or failed.
      EXPECT_EQ(host.lockCalls(), host.unlockCalls());
      if (c.outcome == kSharp) {
        ASSERT_EQ(outcome.result, 0);
        EXPECT_EQ(host.output().samples, sharp);
        continue;
      }
      // A refusal is accepted only for the huge feathers, and only as the generic error returned
      // at the start selector.
      if (c.outcome == kBlurredOrRefused && outcome.result != 0) {
        EXPECT_EQ(outcome.result, kResultAnyError);
        EXPECT_EQ(outcome.selector, kSelectorStart);
        continue;
      }
      ASSERT_EQ(outcome.result, 0);
      // A blur only mixes: every sample lies within the sharp mask's range.
      if (depth == 16) {
        // The bounds come from the sharp mask's own minimum and maximum. The 16-bit comparison is
        // exact.
        const std::vector<uint16_t> in = Samples<uint16_t>(sharp);
        const auto [lo, hi] = std::minmax_element(in.begin(), in.end());
        for (uint16_t v : Samples<uint16_t>(host.output().samples)) {
          ASSERT_TRUE(v >= *lo && v <= *hi) << v;
        }
      } else {
        const std::vector<float> in = Samples<float>(sharp);
        const auto [lo, hi] = std::minmax_element(in.begin(), in.end());
        for (float v : Samples<float>(host.output().samples)) {
          // A slack of 1e-6 absorbs float rounding in the weighted sums; integer samples need
          // none.
          ASSERT_TRUE(v >= *lo - 1e-6f && v <= *hi + 1e-6f) << v;
        }
      }
    }
  }
}

// Writes special floats into every 7th sample of a 3-plane float image. It then runs each source
// from 0 to 11, with and without auto levels, sharp and feathered, and demands success and samples
// in [0, 1].
TEST(HostileInput, NonFiniteSamplesGiveAMaskInsideTheCurveForEverySource) {
  const stress::TeamSize team;
  // Four tiles, with the specials spread over every tile and strip.
  HostImage image = stress::GradientImage(23, 211, 3, 32);
  const float specials[] = {std::nanf(""), kInf, -kInf, 3e38f, -3e38f,
                            std::numeric_limits<float>::denorm_min(), -0.0f, 1.5f, -0.5f};
  std::vector<float> samples = Samples<float>(image.samples);
  // Since 7 and 3 share no factor, the specials fall on all three planes. Index 0 gets NaN, 7 gets
  // infinity, 56 gets -0.5, and 63 wraps round to NaN.
  for (size_t i = 0; i < samples.size(); i += 7) samples[i] = specials[(i / 7) % 9];
  // The image has 32-bit samples, so its byte count is exactly four times samples.size().
  std::memcpy(image.samples.data(), samples.data(), image.samples.size());
  Settings s;
  // (k * 7) % 11 visits 0 to 10 once each, so the entries run from 0.05 to 0.95 in scrambled
  // order. For example, k = 1 gives 0.68 and k = 2 gives 0.32.
  for (int k = 0; k < 11; ++k) s.curve[k] = 0.05f + 0.09f * float((k * 7) % 11);
  for (int32_t source = 0; source <= 11; ++source) {
    for (bool autoLevels : {false, true}) {
      for (float feather : {0.0f, 1.5f}) {
        SCOPED_TRACE(testing::Message() << "source " << source << ", autoLevels " << autoLevels
                                        << ", feather " << feather);
        s.maskSource = source;
        s.autoLevels = autoLevels;
        s.feather = feather;
        // Odd sources run with contrast 30 and even ones without, so both paths meet the specials.
        s.contrast = source % 2 == 0 ? 0.0f : 30.0f;
        StandInHost host(PluginMain, image);
        host.SetScriptKeys(stress::Keys(s));
        ASSERT_EQ(host.Run().result, 0);
        // Every sample is a curve entry (or a blend of entries), and the curve is clamped.
        for (float v : Samples<float>(host.output().samples)) {
          ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
        }
      }
    }
  }
}

// Address space without memory behind it until a page is touched.
class SparseBuffer {
 public:
  // Maps the whole size with MAP_NORESERVE, so pages cost memory only once touched. A failed
  // mapping leaves data_ null for the caller to check.
  explicit SparseBuffer(size_t bytes) : bytes_(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~SparseBuffer() {
    // Unmaps only a mapping that was actually made.
    if (data_ != nullptr) munmap(data_, bytes_);
  }
  // Copying is deleted so that two objects never unmap the same range.
  SparseBuffer(const SparseBuffer&) = delete;
  SparseBuffer& operator=(const SparseBuffer&) = delete;
  uint8_t* data() const { return data_; }

 private:
  size_t bytes_;
  uint8_t* data_;
};

TEST(HostileInput, RowStepsWhoseOffsetsPassThirtyTwoBits) {
  // 32 MiB between rows: the last tiles start beyond 4 GiB into both buffers.
  const stress::TeamSize team;
  constexpr int kWidth = 5, kHeight = 230;
  // 2^25 bytes fits the int32 row step. Row 128 starts at exactly 2^32, and row 229 at
  // 7,683,964,928 bytes.
  constexpr int32_t kStep = int32_t(1) << 25;
  // 230 rows of 2^25 bytes is 7,717,519,360 bytes, so the product is taken in size_t.
  const size_t span = size_t(kStep) * kHeight;
  SparseBuffer input(span), output(span);
  // With no room for the mappings, the test is skipped rather than failed.
  if (input.data() == nullptr || output.data() == nullptr) GTEST_SKIP() << "no address space";
  Settings s;
  s.maskSource = 11;
  s.feather = 1.5f;
  for (int depth : {8, 16, 32}) {
    SCOPED_TRACE(depth);
    const HostImage image = stress::GradientImage(kWidth, kHeight, 3, depth);
    const size_t row = image.RowBytes();
    for (int y = 0; y < kHeight; ++y) {
      // Only the start of each row is written, so a few hundred pages become resident rather than
      // gigabytes. size_t(y) keeps the offset from overflowing int.
      std::memcpy(input.data() + size_t(y) * kStep, &image.samples[size_t(y) * row], row);
    }
    const size_t sampleBytes = size_t(image.SampleBytes());
    // The fields are the input, output, three planes, the input and output row steps, the width,
    // the height, and a depth code of 0, 1 or 2 for 8, 16 or 32 bits.
    const HostImageDesc prototype{input.data(), output.data(), 3,      kStep, kStep,
                                  kWidth,       kHeight,       depth == 8 ? 0 : depth == 16 ? 1 : 2};
    HostImageDesc desc = prototype;
    const FilterSettings settings = stress::ToFilterSettings(s);
    // ProcessImage is called directly, without the host, so the huge row steps reach it unchanged.
    ProcessImage(&desc, &settings);
    // The reference runs on packed buffers with small steps. Equality shows that the large offsets
    // address the same samples.
    const std::vector<uint8_t> expected =
        stress::ReferenceMask(image, HostRect32{0, 0, kHeight, kWidth}, s);
    for (int y = 0; y < kHeight; ++y) {
      // Only the width's worth of bytes at the start of each output row holds the mask.
      ASSERT_EQ(std::memcmp(output.data() + size_t(y) * kStep,
                            &expected[size_t(y) * kWidth * sampleBytes], kWidth * sampleBytes),
                0)
          << "row " << y;
    }
  }
}

// Gives a width of 2^29 on one row with 64-byte steps and 64-byte buffers. ProcessImage must throw
// NO_MEMORY_ERROR and write nothing.
TEST(HostileInput, PlanesWhoseRowsPassThirtyTwoBitsAreRefusedUnread) {
  // 2^29 floats a row is 2^31 bytes, one more than a row step can hold.
  uint8_t input[64] = {};
  uint8_t output[64];
  // Any byte that is no longer 0xCD shows a write.
  std::memset(output, 0xCD, sizeof(output));
  for (int32_t planes : {1, 3}) {
    HostImageDesc desc{input, output, planes, 64, 64, int32_t(1) << 29, 1, 0};
    const FilterSettings settings = stress::ToFilterSettings(Settings{});
    EXPECT_THROW(ProcessImage(&desc, &settings), NO_MEMORY_ERROR);
    // Every byte left unchanged shows that the refusal came before any write.
    for (uint8_t b : output) ASSERT_EQ(b, 0xCD);
  }
}

}  // namespace
