/*
 * Checks the vectorised row kernels against plain scalar formulas. Kernels() lists each kernel as
 * a call plus a per-pixel reference. RunCase fills guarded, aligned planes with random and special
 * values and runs one entry. The width test then compares every float of every buffer: inside the
 * four-pixel groups the reference result must match bit for bit, and outside them the input must
 * be unchanged. Further tests cover the in-place alias, empty sizes, equal bytes across thread
 * counts, hand-traced edge cases, and the accuracy of the cube root and of kit::Pow.
 */
#include "image/row_kernels.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kit/internal/vector_math.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::SameBits;
using testing_support::UlpDistance;

// Quiet NaN and infinity feed the special-value mix. kSentinel fills every float that no input
// sets, so a stray write shows up as a changed value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSentinel = -12345.0f;

// ---------------------------------------------------------------- scalar references
// Plain formulas in the documented order; min and max against a constant yield the
// constant for a NaN, so a NaN clamps to 1.

float MinC(float v, float c) { return v < c ? v : c; }
// A NaN makes the comparison false, so the constant is returned. Traced through Clamp: -0.3 gives
// MinC = -0.3, then MaxC = 0; NaN gives MinC = 1, then MaxC = 1.
float MaxC(float v, float c) { return v > c ? v : c; }
float Clamp(float v) { return MaxC(MinC(v, 1.0f), 0.0f); }

// d is positive when src is below 0.5 and negative above it, so at most one of the shadow weight s
// and the highlight weight h is non-zero. For src = 0.25: d = 0.5, s = 0.5, h = 0, m =
// clamp(0.5·sh + 0.5·mid), and the result mixes proc and src by m.
float RefTonalMask(float src, float proc, float sh, float mid, float hi) {
  const float d = 1.0f - 2.0f * src;
  const float s = MaxC(d, 0.0f);
  const float h = MaxC(-d, 0.0f);
  const float m = Clamp(s * sh + ((1.0f - (s + h)) * mid + h * hi));
  return proc * m + src * (1.0f - m);
}

// p is the part of orig above blurred, and n the part below it, each clamped. For orig 0.3 and
// blurred 0.5: p = 0, n = 1 − clamp(0.8) = 0.2, result clamp(0.3 − 0.2·amount). A NaN orig gives p
// = 1, n = 0 and a NaN sum, which clamps to 1.
float RefUnsharp(float orig, float blurred, float amount) {
  const float p = Clamp(orig - blurred);
  const float n = 1.0f - Clamp((1.0f - blurred) + orig);
  return Clamp(orig + (p - n) * amount);
}

float RefUnsharpPs(float orig, float blurred, float amount, float threshold) {
  const float d = orig - blurred;
  if (d > threshold || d < -threshold) return RefUnsharp(orig, blurred, amount);
  return orig;
}

// Both formulas are always evaluated and weighted by m, not branched on. An infinity in the unused
// term still makes a NaN, since 0 times infinity is NaN.
float RefOverlay(float blend, float base) {
  const float m = base < 0.5f ? 1.0f : 0.0f;
  return m * ((blend * base) * 2.0f) + (1.0f - m) * (1.0f - ((1.0f - base) * (1.0f - blend)) * 2.0f);
}

// Bit reinterpretation through memcpy, in both directions, for the cube-root guess and the
// ulp-stepped scans.
float BitsF(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
uint32_t FBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The start value comes from the exponent bits, followed by five steps of a ← a·4/3 − a⁴·|y|/3 and
// one correction step. The fixed point is a³·|y| = 1, so (a·a)·y is the cube root with y's sign;
// for y = 8, a tends to 0.5 and the result to 2. Any |y| below FLT_MIN, subnormals included,
// returns 0.
float RefCubeRoot(float y) {
  const float ay = std::fabs(y);
  const uint32_t e = FBits(ay) >> 23;
  float a = BitsF(0x54800000u - e * 0x2AAAAAu);
  const float t = 0.33333334f * ay;
  for (int k = 0; k < 5; ++k) a = a * 1.3333334f - ((a * a) * (a * a)) * t;
  a = a + (a - ay * ((a * a) * (a * a))) * 0.33333334f;
  return ay < FLT_MIN ? 0.0f : (a * a) * y;
}

// The power is computed for every c, negative ones included, and is simply discarded when c takes
// the linear branch below 0.04045.
float Decode(float c) {
  const float power = kit::Pow(kit::F32x1{(0.055f + c) * 0.94786727f}, kit::F32x1{2.4f}).v;
  return c < 0.04045f ? c * 0.07739938f : power;
}

// whitePoint 1 selects the first set of luminance weights, and any other value selects the second.
// For y = 1: 116·1 − 16 = 100, scaled to 1.0. At or below 0.008856 the linear branch applies.
float RefL(float r, float g, float b, int linearize, int whitePoint) {
  const bool d65 = whitePoint == 1;
  const float yr = d65 ? 0.2126729f : 0.2225045f;
  const float yg = d65 ? 0.7151522f : 0.7168786f;
  const float yb = d65 ? 0.0721750f : 0.0606169f;
  if (linearize == 1) {
    r = Decode(r);
    g = Decode(g);
    b = Decode(b);
  }
  const float y = (r * yr + g * yg) + b * yb;
  const float l = y > 0.008856f ? 116.0f * RefCubeRoot(y) - 16.0f : 903.3f * y;
  return l * 0.01f;
}

// ---------------------------------------------------------------- guarded planes

// `count` planes of `stride` floats a row, each with two guard rows above and below, rows
// 16-byte aligned and starting 4 floats into their buffer (a view with an offset).
class Planes {
 public:
  // Both guard-row bands lie inside the buffer, so writes above or below the plane land on
  // sentinels rather than outside the allocation.
  static constexpr int kGuardRows = 2;
  Planes(int count, int width, int height, int stride)
      : width_(width), height_(height), stride_(stride), rows_(height + 2 * kGuardRows) {
    buffers_.resize(count);
    // The 8 spare floats leave room for Plane's alignment shift of up to 3 floats after the
    // guarded rows.
    for (auto& b : buffers_) b.assign(size_t(rows_) * stride_ + 8, kSentinel);
  }
  // Width rounded up to a whole group of four: 5 gives 8, 4 gives 4, 1 gives 4.
  int Padded() const { return (width_ + 3) / 4 * 4; }
  // misalign counts floats past the last 16-byte boundary, and (4 − misalign) % 4 moves to the
  // next one. A base 8 bytes past a boundary has misalign 2 and shifts 2 floats. The guard rows
  // are then skipped.
  float* Plane(int k) {
    float* base = buffers_[k].data();
    const size_t misalign = (reinterpret_cast<uintptr_t>(base) / 4) % 4;
    return base + (4 - misalign) % 4 + size_t(kGuardRows) * stride_;
  }
  // Every float of the plane's buffer, guard rows included, as offsets from Plane(k).
  long First() const { return -long(kGuardRows) * stride_; }
  // Together with First, covers height + 4 rows. For height 3 and stride 16, the offsets run over
  // [−32, 80).
  long Last() const { return long(height_ + kGuardRows) * stride_; }
  // True only for plane rows and columns below Padded, the floats a group-of-four kernel may
  // write. For width 5 and stride 16, columns 0–7 are in and 8–15 are out.
  bool InGroups(long i) const {
    if (i < 0 || i >= long(height_) * stride_) return false;
    return i % stride_ < Padded();
  }
  // Public so tests can snapshot and compare whole buffers, guard rows and alignment slack
  // included.
  std::vector<std::vector<float>> buffers_;

 private:
  int width_, height_, stride_, rows_;
};

// ---------------------------------------------------------------- the kernel table

struct KernelCase {
  std::string name;
  int planes;
  // The indices also tell RunCase which planes to reset to the sentinel.
  std::vector<int> outputs;  // planes the kernel writes; the rest are only read
  // Calls the kernel with p[k] standing for plane k.
  std::function<void(float* const* p, int h, int w, int stride)> run;
  // Updates the outputs of one pixel's plane values in place.
  std::function<void(float* px)> ref;
  // −1 means no in-place check. Otherwise the output plane pointer is replaced by the source plane
  // pointer.
  int inPlaceOut = -1, inPlaceSrc = -1;  // an in-place form that callers use
  // Set for a kernel whose call takes no stride, so rows are laid out by the width alone.
  bool widthIsStride = false;
  // When set, RunCase keeps the random inputs in the outputs instead of overwriting them with the
  // sentinel.
  bool outputsRead = false;  // the outputs are also inputs (updated in place)
};

const float kGrey[3] = {0.299f, 0.587f, 0.114f};

// Fields are filled in declaration order: name, plane count, outputs, call, reference, then the
// optional in-place pair and flags.
std::vector<KernelCase> Kernels() {
  std::vector<KernelCase> k;
  k.push_back({"TonalMask", 3, {0},
               [](float* const* p, int h, int w, int s) { ApplyTonalMaskVx(p[0], p[1], p[2], h, w, s, 0.9f, 0.4f, -0.2f); },
               [](float* v) { v[0] = RefTonalMask(v[1], v[2], 0.9f, 0.4f, -0.2f); }, 0, 1});
  k.push_back({"Unsharp", 3, {0},
               [](float* const* p, int h, int w, int s) { ApplyUnsharpMaskVx(p[0], p[1], p[2], h, w, s, 1.7f); },
               [](float* v) { v[0] = RefUnsharp(v[1], v[2], 1.7f); }, 0, 1});
  k.push_back({"UnsharpPhotoshop", 3, {0},
               [](float* const* p, int h, int w, int s) { ApplyUnsharpMaskPhotoshopVx(p[0], p[1], p[2], h, w, s, 2.5f, 0.1f); },
               [](float* v) { v[0] = RefUnsharpPs(v[1], v[2], 2.5f, 0.1f); }, 0, 2});
  k.push_back({"LinearBurn", 3, {0},
               [](float* const* p, int h, int w, int s) { BlendModeLinearBurnVx(p[0], p[1], p[2], h, w, s); },
               [](float* v) { v[0] = Clamp((v[1] + v[2]) - 1.0f); }, 0, 2});
  k.push_back({"LinearDodge", 3, {0},
               [](float* const* p, int h, int w, int s) { BlendModeLinearDodgeVx(p[0], p[1], p[2], h, w, s); },
               [](float* v) { v[0] = Clamp(v[1] + v[2]); }, 0, 1});
  k.push_back({"Overlay", 3, {0},
               [](float* const* p, int h, int w, int s) { BlendModeOverlayVx(p[0], p[1], p[2], h, w, s); },
               [](float* v) { v[0] = RefOverlay(v[1], v[2]); }, 0, 1});
  k.push_back({"ExtractY", 4, {0},
               [](float* const* p, int h, int w, int s) { ExtractYChannelVx(p[0], p[1], p[2], p[3], h, w, s); },
               [](float* v) { v[0] = (v[1] * 0.25f + v[2] * 0.5f) + v[3] * 0.25f; }, 0, 2});
  // Three outputs, each shifted by the same d. There is no in-place pair, and outputsRead keeps
  // their inputs.
  k.push_back({"SetYChannelOutput", 5, {0, 1, 2},
               [](float* const* p, int h, int w, int s) { SetYChannelOutputVx(p[0], p[1], p[2], p[3], p[4], h, w, s, 0.75f); },
               [](float* v) {
                 const float d = (v[4] - v[3]) * 0.75f;
                 v[0] = v[0] + d;
                 v[1] = v[1] + d;
                 v[2] = v[2] + d;
               },
               -1, -1, false, true});
  // The output is plane 3, aliased onto plane 0 in place. The call drops the stride, matching
  // widthIsStride.
  k.push_back({"LocalAutoLevels", 4, {3},
               [](float* const* p, int h, int w, int) { LocalAutoLevelsVx(p[0], p[1], p[2], p[3], h, w); },
               [](float* v) { v[3] = (1.0f - (v[2] - v[1])) * v[0] + (v[0] - v[1]); }, 3, 0, true});
  k.push_back({"Gray", 4, {0},
               [](float* const* p, int h, int w, int s) { ConvertColorToGrayVx(p[0], p[1], p[2], p[3], h, w, s, kGrey); },
               [](float* v) { v[0] = (v[1] * kGrey[0] + v[2] * kGrey[1]) + v[3] * kGrey[2]; }, 0, 1});
  k.push_back({"HighPass", 3, {0},
               [](float* const* p, int h, int w, int s) { HighPassFilterPsAuxVx(p[0], p[1], p[2], h, w, s); },
               [](float* v) { v[0] = (v[1] - v[2]) + 0.5f; }, 0, 2});
  // Four L variants, linearised or not with either white point; lin and wp are captured by value
  // for each entry.
  for (int lin : {0, 1})
    for (int wp : {1, 2}) {
      k.push_back({"ExtractL_lin" + std::to_string(lin) + "_wp" + std::to_string(wp), 4, {0},
                   [=](float* const* p, int h, int w, int s) { ExtractLChannelVx(p[0], p[1], p[2], p[3], h, w, s, lin, wp); },
                   [=](float* v) { v[0] = RefL(v[1], v[2], v[3], lin, wp); }, 0, 3});
    }
  return k;
}

// Sample values: mostly in [-0.25, 1.25] so the clamps and both branches of every choice
// are taken, with NaN, infinities, signed zeros and branch edges sprinkled in.
void FillInputs(Planes& pl, int planes, int height, int stride, uint32_t seed) {
  // Eleven values, chosen when rng() % 64 falls below 11, so about one sample in six is special.
  // 1e-40f is subnormal.
  static const float kSpecial[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 0.5f, 0.49999997f,
                                   1.0f, 0.04045f, 0.008856f, 1e-40f};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.25f, 1.25f);
  for (int k = 0; k < planes; ++k)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < pl.Padded(); ++x) {
        // Each sample draws once more when ordinary, so the sequence depends only on the seed. Two
        // calls with the same shape therefore see identical inputs.
        const uint32_t pick = rng() % 64;
        pl.Plane(k)[long(y) * stride + x] = pick < sizeof(kSpecial) / sizeof(float) ? kSpecial[pick] : u(rng);
      }
}

// Runs c on fresh planes, with the in-place alias when asked; returns every plane's buffer.
std::vector<std::vector<float>> RunCase(const KernelCase& c, int w, int h, int stride, bool inPlace,
                                        std::vector<std::vector<float>>* before = nullptr) {
  Planes pl(c.planes, w, h, stride);
  // The seed depends on the shape alone, e.g. w 5, h 3 gives 39598, so the out-of-place and
  // in-place runs start from equal buffers.
  FillInputs(pl, c.planes, h, stride, uint32_t(w * 7919 + h));
  // Outputs that are not also read start as the sentinel, so every write shows.
  if (!c.outputsRead)
    for (int o : c.outputs)
      for (long i = pl.First(); i < pl.Last(); ++i) pl.Plane(o)[i] = kSentinel;
  // Taken after the sentinel reset, so it holds exactly what the kernel received.
  if (before) *before = pl.buffers_;
  std::vector<float*> p(c.planes);
  for (int k = 0; k < c.planes; ++k) p[k] = pl.Plane(k);
  // The kernel writes over its own source. The output plane's buffer is never passed and stays as
  // filled.
  if (inPlace) p[c.inPlaceOut] = p[c.inPlaceSrc];
  c.run(p.data(), h, w, stride);
  return pl.buffers_;
}

// ---------------------------------------------------------------- every kernel, every width

class RowKernelWidths : public ::testing::TestWithParam<int> {};

// For each width, every kernel runs once out of place and is checked float by float against its
// reference, then against its in-place form when it has one.
TEST_P(RowKernelWidths, MatchReferenceWritePaddingOnlyAndWorkInPlace) {
  const int w = GetParam();
  for (const KernelCase& c : Kernels()) {
    SCOPED_TRACE(c.name);
    const int padded = (w + 3) / 4 * 4;
    // LocalAutoLevelsVx addresses rows by the width: several rows only when they stay aligned.
    const int h = c.widthIsStride && w % 4 != 0 ? 1 : 3;
    // Eight floats beyond the padding on each row must survive untouched. widthIsStride kernels
    // get no such slack, since their rows follow the width.
    const int stride = c.widthIsStride ? padded : padded + 8;
    std::vector<std::vector<float>> before;
    const auto after = RunCase(c, w, h, stride, false, &before);

    // A one-plane copy of the shape, used only for offsets: base turns an offset from the plane
    // start into a buffer index. It relies on its buffer having the same alignment shift as
    // RunCase's buffers.
    Planes geometry(1, w, h, stride);
    const long base = geometry.Plane(0) - geometry.buffers_[0].data();
    int mismatches = 0;
    for (long i = geometry.First(); i < geometry.Last() && mismatches < 5; ++i) {
      std::vector<float> px(c.planes);
      for (int k = 0; k < c.planes; ++k) px[k] = before[k][base + i];
      // px starts as the inputs at this offset, so outside the groups the expected value is the
      // unchanged input, and inside them ref rewrites only the outputs.
      if (geometry.InGroups(i)) c.ref(px.data());
      for (int k = 0; k < c.planes; ++k) {
        const float got = after[k][base + i];
        // Compared by bits, so NaN against NaN and 0 against −0 are judged exactly rather than by
        // ==.
        if (!SameBits(got, px[k])) {
          ++mismatches;
          ADD_FAILURE() << "plane " << k << " offset " << i << " (row " << i / stride << ", col "
                        << i % stride << "): got " << got << ", expected " << px[k];
        }
      }
    }

    if (c.inPlaceOut >= 0) {
      SCOPED_TRACE("in place");
      // Same inputs by seed, so the source buffer after the in-place call must equal the output
      // buffer of the first run everywhere.
      const auto inPlace = RunCase(c, w, h, stride, true);
      for (long i = geometry.First(); i < geometry.Last(); ++i)
        ASSERT_TRUE(SameBits(inPlace[c.inPlaceSrc][base + i], after[c.inPlaceOut][base + i])) << i;
    }
  }
}

// Widths on either side of multiples of 4, 16 and 64, so kernels with and without a partial last
// group are covered.
INSTANTIATE_TEST_SUITE_P(Widths, RowKernelWidths,
                         ::testing::Values(1, 3, 4, 5, 7, 8, 15, 16, 17, 63, 64, 65),
                         [](const auto& info) { return "w" + std::to_string(info.param); });

TEST(RowKernels, EmptySizesTouchNothing) {
  for (const KernelCase& c : Kernels()) {
    SCOPED_TRACE(c.name);
    // Zero and negative widths and heights. The plane shape is fixed at 8 by 2 with stride 16,
    // whatever w and h are passed.
    for (auto [w, h] : {std::pair{0, 3}, {5, 0}, {-4, 3}, {5, -1}}) {
      Planes pl(c.planes, 8, 2, 16);
      FillInputs(pl, c.planes, 2, 16, 5);
      const auto initial = pl.buffers_;
      std::vector<float*> p(c.planes);
      for (int k = 0; k < c.planes; ++k) p[k] = pl.Plane(k);
      c.run(p.data(), h, w, 16);
      for (int k = 0; k < c.planes; ++k)
        EXPECT_EQ(std::memcmp(initial[k].data(), pl.buffers_[k].data(), initial[k].size() * 4), 0)
            << "w " << w << " h " << h << " plane " << k;
    }
  }
}

TEST(RowKernels, OneThreadAndManyGiveIdenticalBytes) {
  // 517 is not a multiple of 4, and 528 is its padded 520 plus 8. widthIsStride kernels get 528 as
  // their width, so their rows stay aligned.
  const int w = 517, h = 611, stride = 528;  // big enough to fork a team
  const int saved = omp_get_max_threads();
  for (const KernelCase& c : Kernels()) {
    SCOPED_TRACE(c.name);
    const int ww = c.widthIsStride ? stride : w;
    omp_set_num_threads(1);
    const auto one = RunCase(c, ww, h, stride, false);
    // Uses 4 threads when only one is available, so the second run still differs in team size.
    omp_set_num_threads(saved > 1 ? saved : 4);
    const auto many = RunCase(c, ww, h, stride, false);
    for (int k = 0; k < c.planes; ++k)
      EXPECT_EQ(std::memcmp(one[k].data(), many[k].data(), one[k].size() * 4), 0) << "plane " << k;
  }
  omp_set_num_threads(saved);
}

// ---------------------------------------------------------------- documented edge cases

// One group of four pixels, 16-byte aligned.
struct alignas(16) Group {
  float v[4];
};
Group Same(float x) { return {{x, x, x, x}}; }

TEST(RowKernels, TonalMaskEnds) {
  // src 0.5 gives d = 0, so m = clamp(mid) = 0.3. src 1 gives h = 1, so m = clamp(−1) = 0, which
  // returns src.
  const Group src{{0.0f, 0.5f, 1.0f, 0.25f}}, proc = Same(0.8f);
  Group dst{};
  ApplyTonalMaskVx(dst.v, src.v, proc.v, 1, 4, 4, 2.0f, 0.3f, -1.0f);
  EXPECT_EQ(dst.v[0], 0.8f);                               // clamp(shadows = 2) = 1: proc
  EXPECT_EQ(dst.v[1], 0.8f * 0.3f + 0.5f * (1.0f - 0.3f));  // the midtones mix
  EXPECT_EQ(dst.v[2], 1.0f);                               // clamp(highlights) = 0: src
  EXPECT_EQ(dst.v[3], RefTonalMask(0.25f, 0.8f, 2.0f, 0.3f, -1.0f));
}

TEST(RowKernels, OverlayChoosesByBaseBelowHalf) {
  const Group blend = Same(0.1f), base{{0.5f, 0.49999997f, 0.5f, 0.49999997f}};
  Group dst{};
  BlendModeOverlayVx(dst.v, blend.v, base.v, 1, 4, 4);
  // At base 0.5: 1 − 2·0.5·0.9 comes out 3 ulps above 0.1f. Just below 0.5: 2·0.1·0.49999997 lands
  // 1 ulp under.
  EXPECT_EQ(FBits(dst.v[0]), FBits(0.1f) + 3);  // second formula at exactly 0.5
  EXPECT_EQ(FBits(dst.v[1]), FBits(0.1f) - 1);  // first formula just below
}

TEST(RowKernels, UnsharpThresholds) {
  struct C {
    const char* name;
    float orig, blurred, threshold;
    bool sharpened;
  } cases[] = {
      {"equal, threshold 0", 0.4f, 0.4f, 0.0f, false},
      {"difference equals threshold", 0.75f, 0.5f, 0.25f, false},
      {"negative difference equals threshold", 0.5f, 0.75f, 0.25f, false},
      {"just above threshold", 0.75f, 0.5f, 0.24999999f, true},
      {"negative threshold sharpens equal pixels", 0.4f, 0.4f, -0.01f, true},
      {"out of range orig kept when not selected", 1.5f, 1.5f, 0.0f, false},
  };
  // Each case compares the thresholded kernel with the plain one at amount 3. A pixel that is not
  // selected must keep its orig exactly.
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    const Group orig = Same(c.orig), blurred = Same(c.blurred);
    Group ps{}, plain{};
    ApplyUnsharpMaskPhotoshopVx(ps.v, orig.v, blurred.v, 1, 4, 4, 3.0f, c.threshold);
    ApplyUnsharpMaskVx(plain.v, orig.v, blurred.v, 1, 4, 4, 3.0f);
    EXPECT_EQ(ps.v[0], c.sharpened ? plain.v[0] : c.orig);
  }
  // With amount 0 the result is clamp(orig): −0.5 gives 0, 1.7 gives 1, and the NaN becomes 1 as
  // traced in RefUnsharp.
  const Group orig{{-0.5f, 0.3f, 1.7f, kNaN}}, blurred{{0.9f, 0.1f, 0.0f, 0.2f}};
  Group dst{};
  ApplyUnsharpMaskVx(dst.v, orig.v, blurred.v, 1, 4, 4, 0.0f);  // amount 0: clamp(orig)
  EXPECT_EQ(dst.v[0], 0.0f);
  EXPECT_EQ(dst.v[1], 0.3f);
  EXPECT_EQ(dst.v[2], 1.0f);
  EXPECT_EQ(dst.v[3], 1.0f);
}

TEST(RowKernels, NaNClampsToOne) {
  // −kNaN is a NaN with its sign bit set. Every lane has a NaN in at least one operand, so each
  // sum is NaN and clamps to 1.
  const Group a{{kNaN, 0.2f, kNaN, -kNaN}}, b{{0.3f, kNaN, kNaN, 0.0f}};
  Group dodge{}, burn{}, tonal{};
  BlendModeLinearDodgeVx(dodge.v, a.v, b.v, 1, 4, 4);
  BlendModeLinearBurnVx(burn.v, a.v, b.v, 1, 4, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dodge.v[i], 1.0f) << i;
    EXPECT_EQ(burn.v[i], 1.0f) << i;
  }
  const Group src = Same(0.3f), proc = Same(0.6f);
  // NaN weights make m = Clamp(NaN) = 1, so the result is proc.
  ApplyTonalMaskVx(tonal.v, src.v, proc.v, 1, 4, 4, kNaN, kNaN, kNaN);  // M = 1: proc
  EXPECT_EQ(tonal.v[0], 0.6f);
}

TEST(RowKernels, HighPassAndLocalLevelsIdentities) {
  const Group v{{0.0f, 0.3f, 1.0f, -2.0f}};
  Group dst{};
  // Passing the same plane twice gives v − v + 0.5, so every finite input, −2 included, yields
  // 0.5.
  HighPassFilterPsAuxVx(dst.v, v.v, v.v, 1, 4, 4);
  for (float x : dst.v) EXPECT_EQ(x, 0.5f);
  const Group zero = Same(0.0f), one = Same(1.0f), p = Same(0.25f);
  // With lows 0 and highs 1: (1 − 1)·v + (v − 0) = v. With both at 0.25: 1·v + (v − 0.25).
  LocalAutoLevelsVx(v.v, zero.v, one.v, dst.v, 1, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.v[i], v.v[i]);
  LocalAutoLevelsVx(v.v, p.v, p.v, dst.v, 1, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.v[i], v.v[i] + (v.v[i] - 0.25f));
}

TEST(RowKernels, LStarReferencePoints) {
  const Group black = Same(0.0f), white = Same(1.0f), grey = Same(0.5f);
  Group dst{};
  // Black linearised gives positive zero, checked by its bits. White with either white point lands
  // within 2 ulps of its expected value. Grey is checked both with and without linearising.
  ExtractLChannelVx(dst.v, black.v, black.v, black.v, 1, 4, 4, 1, 2);
  EXPECT_EQ(FBits(dst.v[0]), 0u);
  ExtractLChannelVx(dst.v, white.v, white.v, white.v, 1, 4, 4, 1, 1);
  EXPECT_LE(UlpDistance(dst.v[0], 1.0f), 2);
  ExtractLChannelVx(dst.v, white.v, white.v, white.v, 1, 4, 4, 1, 2);
  EXPECT_LE(UlpDistance(dst.v[0], 0.99999988f), 2);
  ExtractLChannelVx(dst.v, grey.v, grey.v, grey.v, 1, 4, 4, 1, 2);
  EXPECT_NEAR(dst.v[0], 0.53389f, 0.000005f);
  ExtractLChannelVx(dst.v, grey.v, grey.v, grey.v, 1, 4, 4, 0, 2);
  EXPECT_NEAR(dst.v[0], 0.76069f, 0.000005f);
}

TEST(RowKernels, LStarLuminanceAtThresholdTakesLinearBranch) {
  // A grey whose luminance sums to 0.008856 exactly in single precision.
  float c = 0.008856f;
  int tries = 0;
  auto lum = [](float x) { return (x * 0.2225045f + x * 0.7168786f) + x * 0.0606169f; };
  // Steps one ulp at a time toward the target for at most 1000 steps, so the ASSERT stops the test
  // if no exact grey exists.
  while (lum(c) != 0.008856f && tries < 1000) {
    c = std::nextafter(c, lum(c) < 0.008856f ? 1.0f : 0.0f);
    ++tries;
  }
  ASSERT_EQ(lum(c), 0.008856f);
  const Group g = Same(c);
  Group dst{};
  ExtractLChannelVx(dst.v, g.v, g.v, g.v, 1, 4, 4, 0, 2);
  // The threshold comparison is strict, so a luminance exactly equal to 0.008856 takes the linear
  // branch. The NE check shows that the two branches differ there, so the test can tell them
  // apart.
  EXPECT_EQ(dst.v[0], (903.3f * 0.008856f) * 0.01f);
  EXPECT_NE(dst.v[0], (116.0f * RefCubeRoot(0.008856f) - 16.0f) * 0.01f);
}

TEST(RowKernels, CubeRootWithinDocumentedBound) {
  // The iteration (checked bit for bit against the kernel above) stays within 5.5 units in
  // the last place over (0.008856, 64], three results in four within one.
  int64_t worst = 0, withinOne = 0, total = 0;
  // Samples every 97th bit pattern from just above the L threshold up to 64, against
  // double-precision cbrt rounded to float.
  for (uint32_t bits = FBits(0.008856f) + 1; bits <= FBits(64.0f); bits += 97) {
    const float y = BitsF(bits);
    const int64_t ulp = UlpDistance(RefCubeRoot(y), float(std::cbrt(double(y))));
    worst = std::max(worst, ulp);
    withinOne += ulp <= 1;
    ++total;
  }
  EXPECT_LE(worst, 6);
  EXPECT_GE(withinOne * 4, total * 3);
}

// ---------------------------------------------------------------- the power function

TEST(VectorPow, AccurateOverDecodingRange) {
  const float y = 2.4f;
  int64_t worst = 0;
  // Every 13th bit pattern across [0.0387, 1.05] with exponent 2.4; each result must be within 1
  // ulp of double pow rounded to float.
  for (uint32_t bits = FBits(0.0387f); bits <= FBits(1.05f); bits += 13) {
    const float x = BitsF(bits);
    const float got = kit::Pow(kit::F32x1{x}, kit::F32x1{y}).v;
    const float want = float(std::pow(double(x), double(y)));
    worst = std::max(worst, UlpDistance(got, want));
  }
  EXPECT_LE(worst, 1);
}

TEST(VectorPow, FourLanesEqualOneLaneAndSpecialValues) {
  struct C {
    float x, y, expected;
  } cases[] = {
      {0.0f, 2.4f, 0.0f},   {0.0f, -2.4f, kInf},  {kInf, 2.4f, kInf},   {kInf, -1.0f, 0.0f},
      {1.0f, kNaN, 1.0f},   {kNaN, 0.0f, 1.0f},   {kNaN, 2.4f, kNaN},   {0.5f, kNaN, kNaN},
      {-0.5f, 2.4f, kNaN},  {2.0f, 10.0f, 1024.0f}, {4.0f, 0.5f, 2.0f}, {1e30f, 2.4f, kInf},
      {1e-30f, 2.4f, 0.0f}, {1e-40f, 0.5f, float(std::sqrt(double(1e-40f)))}, {8.0f, -1.0f / 3.0f, 0.5f},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " ^ " + std::to_string(c.y));
    // Covers zero, infinity, NaN on either side, a negative base, overflow, underflow, a subnormal
    // and a negative fractional exponent. 1 to the NaN and NaN to the 0 both expect 1.
    const float one = kit::Pow(kit::F32x1{c.x}, kit::F32x1{c.y}).v;
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(one));
    else
      EXPECT_LE(UlpDistance(one, c.expected), 1) << one;
  }
  // Lanes mixing every case give what one lane gives, bit for bit.
  for (size_t i = 0; i + 4 <= sizeof(cases) / sizeof(C); ++i) {
    // The 15 cases give 12 windows of four consecutive entries, so each lane sees a range of
    // special and ordinary inputs next to different neighbours.
    alignas(16) float xs[4], ys[4], out[4];
    for (int l = 0; l < 4; ++l) {
      xs[l] = cases[i + l].x;
      ys[l] = cases[i + l].y;
    }
    kit::StoreA(kit::Pow(kit::LoadA(kit::F32x4(), xs), kit::LoadA(kit::F32x4(), ys)), out);
    for (int l = 0; l < 4; ++l)
      EXPECT_TRUE(SameBits(out[l], kit::Pow(kit::F32x1{xs[l]}, kit::F32x1{ys[l]}).v)) << i + l;
  }
}

}  // namespace
