/*
 * Tests VxImage arithmetic at two levels. Static asserts pin down which operand kinds the lazy
 * ImageExpr operators accept. Runtime tests then check the values written by evaluated
 * expressions, in-place operators, the "From" forms, Pow, Threshold, Clamp and the min/max/stretch
 * family, including edge cases such as empty images, zero divisors and views into larger images.
 * Later tests check that misused operands are refused with kStsSizeErr and change nothing, and
 * that overlapping destinations match an out-of-place result. Small helpers build one-row images
 * (Planes, At) and compare whole images bit for bit (ExpectSameImage).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "image/vx_image.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillImage;
using testing_support::SameBits;

// Expected values for division by zero, ln(0) and negative powers of zero are compared against
// these exact infinities.
constexpr float kInf = std::numeric_limits<float>::infinity();

// y defaults to 0 so the one-row images built by Planes can be read with just a plane and a
// column.
float At(const VxImage& img, int p, int x, int y = 0) { return img.GetPixel(p, x, y); }

// A w x 1 image whose plane p holds values[p].
VxImage Planes(const std::vector<std::vector<float>>& values) {
  // Width comes from the first inner vector and the plane count from the outer one, so
  // Planes({{1,2,3},{4,5,6}}) is 3 x 1 with 2 planes; every inner vector needs at least as many
  // entries as the first, since FillImage reads values[p][x] for each x below that width.
  VxImage img(int32_t(values[0].size()), 1, int32_t(values.size()));
  FillImage(img, [&](int p, int x, int) { return values[size_t(p)][size_t(x)]; });
  return img;
}

// Whether `L op R` compiles.
template <template <class, class> class Op, class L, class R, class = void>
struct Compiles : std::false_type {};
// Chosen only when Op<L, R> is well-formed; an ill-formed operator expression is a substitution
// failure that falls back to false_type instead of a compile error.
template <template <class, class> class Op, class L, class R>
struct Compiles<Op, L, R, std::void_t<Op<L, R>>> : std::true_type {};

// Each alias is the result type of one operator expression, so it can serve as the Op of Compiles.
template <class L, class R> using Add = decltype(std::declval<L>() + std::declval<R>());
template <class L, class R> using Sub = decltype(std::declval<L>() - std::declval<R>());
template <class L, class R> using Mul = decltype(std::declval<L>() * std::declval<R>());
template <class L, class R> using Div = decltype(std::declval<L>() / std::declval<R>());
// The compound forms are probed with VxImage& on the left because assignment needs a modifiable
// lvalue.
template <class L, class R> using AddTo = decltype(std::declval<L>() += std::declval<R>());
template <class L, class R> using SubFrom = decltype(std::declval<L>() -= std::declval<R>());
template <class L, class R> using MulBy = decltype(std::declval<L>() *= std::declval<R>());
template <class L, class R> using DivBy = decltype(std::declval<L>() /= std::declval<R>());

// An image and a constant are operands; an expression, which would become a temporary
// image that a kept ImageExpr outlives, is not, on either side.
template <template <class, class> class Op>
constexpr bool OperandsAreImagesAndConstants() {
  // An lvalue image and a float are accepted on the right; an ImageExpr is rejected whether it
  // appears on the left or on the right.
  return Compiles<Op, VxImage&, const VxImage&>::value && Compiles<Op, VxImage&, float>::value &&
         !Compiles<Op, VxImage&, ImageExpr>::value && !Compiles<Op, VxImage&, const ImageExpr&>::value &&
         !Compiles<Op, ImageExpr, const VxImage&>::value && !Compiles<Op, ImageExpr, float>::value;
}
// The same rule is asserted for all four binary operators and all four compound assignments.
static_assert(OperandsAreImagesAndConstants<Add>());
static_assert(OperandsAreImagesAndConstants<Sub>());
static_assert(OperandsAreImagesAndConstants<Mul>());
static_assert(OperandsAreImagesAndConstants<Div>());
static_assert(OperandsAreImagesAndConstants<AddTo>());
static_assert(OperandsAreImagesAndConstants<SubFrom>());
static_assert(OperandsAreImagesAndConstants<MulBy>());
static_assert(OperandsAreImagesAndConstants<DivBy>());

// Nor is a temporary image: `img.GetPlane(0) * 2.0f` kept in an ImageExpr would point at a
// destroyed view. Compound assignment evaluates at once, so a temporary is fine there.
template <template <class, class> class Op>
constexpr bool TakesNoTemporaryImage() {
  // A prvalue VxImage is rejected on either side of a binary operator, while const lvalue images
  // and constants still compile.
  return !Compiles<Op, VxImage, const VxImage&>::value && !Compiles<Op, const VxImage&, VxImage>::value &&
         !Compiles<Op, VxImage, VxImage>::value && !Compiles<Op, VxImage, float>::value &&
         Compiles<Op, const VxImage&, const VxImage&>::value && Compiles<Op, const VxImage&, float>::value;
}
// Asserted only for the binary operators; the compound forms accept a temporary, as the assert
// below shows.
static_assert(TakesNoTemporaryImage<Add>());
static_assert(TakesNoTemporaryImage<Sub>());
static_assert(TakesNoTemporaryImage<Mul>());
static_assert(TakesNoTemporaryImage<Div>());
// Unary minus follows the same rule: it takes a const lvalue image but not a temporary.
template <class T> using Negate = decltype(-std::declval<T>());
template <class T, class = void> struct Negates : std::false_type {};
template <class T> struct Negates<T, std::void_t<Negate<T>>> : std::true_type {};
static_assert(Negates<const VxImage&>::value && !Negates<VxImage>::value);
static_assert(Compiles<AddTo, VxImage&, VxImage>::value && Compiles<MulBy, VxImage&, VxImage>::value);
// Evaluation stays: `VxImage r = a * b;`, `VxImage r(e);` and `r = a * b;`.
static_assert(std::is_convertible_v<ImageExpr, VxImage>);
static_assert(std::is_constructible_v<VxImage, const ImageExpr&>);
static_assert(std::is_assignable_v<VxImage&, ImageExpr>);
static_assert(std::is_assignable_v<VxImage&, const ImageExpr&>);

using testing_support::StatusOf;

// Gives every pixel a distinct value, with planes 1000 steps apart, so mixed-up planes or rows are
// visible; e.g. Pattern(2, 11, 9) = 0.25 + (2000 + 333 + 11) * 0.001 = 2.594.
float Pattern(int p, int x, int y) { return 0.25f + float(p * 1000 + y * 37 + x) * 0.001f; }

// Every pixel of both images, bit for bit.
void ExpectSameImage(const VxImage& got, const VxImage& want) {
  // Shapes are asserted first because the loops below index both images with got's dimensions; a
  // failed ASSERT returns from this void function before any read.
  ASSERT_EQ(got.planes, want.planes);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (int p = 0; p < got.planes; ++p)
    for (int y = 0; y < got.height; ++y)
      for (int x = 0; x < got.width; ++x)
        ASSERT_TRUE(SameBits(At(got, p, x, y), At(want, p, x, y))) << p << ":" << x << "," << y;
}

TEST(VxImageExpr, TwoImageOperatorsComputeLeftOpRight) {
  struct Case {
    const char* name;
    // Capture-less lambdas convert to these function pointers; each case builds the expression and
    // computes the float it should produce.
    ImageExpr (*make)(const VxImage&, const VxImage&);
    float (*want)(float, float);
  } cases[] = {
      {"b - c", [](const VxImage& b, const VxImage& c) { return b - c; }, [](float b, float c) { return b - c; }},
      {"b / c", [](const VxImage& b, const VxImage& c) { return b / c; }, [](float b, float c) { return b / c; }},
      {"b + c", [](const VxImage& b, const VxImage& c) { return b + c; }, [](float b, float c) { return b + c; }},
      {"b * c", [](const VxImage& b, const VxImage& c) { return b * c; }, [](float b, float c) { return b * c; }},
  };
  // Both one and three planes are run so that planes beyond 0 are checked as well.
  for (int planes : {1, 3}) {
    VxImage b(9, 2, planes), c(9, 2, planes);
    FillImage(b, [](int p, int x, int y) { return 10.0f + float(p * 100 + x + 17 * y); });
    // c is 1 + p + x*y, which is at least 1, so the division case never divides by zero.
    FillImage(c, [](int p, int x, int y) { return 1.0f + float(p + x * y); });
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      VxImage a;
      // Assigning into an empty image and constructing from the expression are separate paths;
      // both must end up with the operands' plane count and the same values.
      a = k.make(b, c);
      VxImage constructed = k.make(b, c);
      ASSERT_EQ(a.planes, planes);
      ASSERT_EQ(constructed.planes, planes);
      for (int p = 0; p < planes; ++p)
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 9; ++x) {
            const float want = k.want(At(b, p, x, y), At(c, p, x, y));
            // Exact equality holds because the expected value applies the same single float
            // operation to the same inputs.
            EXPECT_EQ(At(a, p, x, y), want);
            EXPECT_EQ(At(constructed, p, x, y), want);
          }
    }
  }
}

TEST(VxImageExpr, ScalarOperators) {
  VxImage b = Planes({{2.0f, -3.0f, 0.5f}});
  struct Case {
    const char* name;
    // Each stored ImageExpr refers to b, which stays alive for the whole loop.
    ImageExpr e;
    float want[3];
  } cases[] = {
      {"-b", -b, {-2.0f, 3.0f, -0.5f}},
      {"b + 1", b + 1.0f, {3.0f, -2.0f, 1.5f}},
      {"b - 1", b - 1.0f, {1.0f, -4.0f, -0.5f}},
      {"b * 3", b * 3.0f, {6.0f, -9.0f, 1.5f}},
      {"b / 3 multiplies by the reciprocal", b / 3.0f, {2.0f * (1.0f / 3.0f), -3.0f * (1.0f / 3.0f), 0.5f * (1.0f / 3.0f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage a(c.e);
    for (int x = 0; x < 3; ++x) EXPECT_TRUE(SameBits(At(a, 0, x), c.want[x])) << x;
  }
  // Dividing by 0 writes nothing: an image that had values keeps them.
  VxImage a = Planes({{7.0f, 8.0f, 9.0f}});
  // Division by the constant 0 is refused, so a keeps its previous 7, 8, 9 rather than taking b's
  // shape or values.
  a = b / 0.0f;
  EXPECT_EQ(At(a, 0, 0), 7.0f);
  EXPECT_EQ(At(a, 0, 2), 9.0f);
}

TEST(VxImageExpr, DestinationKeepsItsShapeAndMayBeAnOperand) {
  VxImage b(5, 3, 3), c(5, 3, 3);
  FillImage(b, [](int p, int x, int y) { return float(p * 10 + x + y); });
  FillImage(c, [](int p, int, int) { return float(p + 1); });
  // A one-plane, smaller destination: only plane 0 over its own size is written.
  VxImage small(2, 2, 1);
  FillImage(small, [](int, int, int) { return -1.0f; });
  // The destination is not reshaped: plane 0 at (x, y) gets (x + y) - 1, e.g. 1 at (1, 1).
  small = b - c;
  EXPECT_EQ(small.planes, 1);
  EXPECT_EQ(small.width, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(At(small, 0, x, y), float(x + y) - 1.0f);
  // a = a - b, evaluated more than once from one record.
  VxImage a(5, 3, 3);
  a.CopyFrom(b);
  // e records a and c; the first evaluation leaves a = b - c and the second a = b - 2c. At (4, 2)
  // in plane 1 that is 16 - 2 * 2 = 12.
  const ImageExpr e = a - c;
  a = e;
  a = e;
  for (int p = 0; p < 3; ++p) EXPECT_EQ(At(a, p, 4, 2), float(p * 10 + 6) - 2.0f * float(p + 1));
}

TEST(VxImageExpr, ViewsReadAndWriteThroughTheirOwnSteps) {
  VxImage big(11, 6, 2), other(7, 5, 2), out(9, 8, 2);
  FillImage(big, [](int p, int x, int y) { return float(p * 1000 + y * 100 + x); });
  FillImage(other, [](int p, int x, int y) { return float(p + x + y); });
  FillImage(out, [](int, int, int) { return -1.0f; });
  {
    // The expected values below show GetRoi's arguments as x, y, width, height: out(x, y) inside
    // the dst view reads big at (x + 1, y - 2) and other at (x - 1, y - 3).
    const VxImage b = big.GetRoi(3, 2, 4, 3);
    const VxImage c = other.GetRoi(1, 1, 4, 3);
    VxImage dst = out.GetRoi(2, 4, 4, 3);
    dst = b - c;
    // Every big sample exceeds the matching other sample, so the square root is always taken of a
    // positive value.
    dst.Sqrt();
    dst *= 2.0f;
  }
  // The whole of out is checked, so pixels outside the view must keep -1 even though out's rows
  // are wider than the view.
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 9; ++x) {
        const bool inside = x >= 2 && x < 6 && y >= 4 && y < 7;
        const float want =
            inside ? 2.0f * std::sqrt(At(big, p, x + 1, y - 2) - At(other, p, x - 1, y - 3)) : -1.0f;
        EXPECT_EQ(At(out, p, x, y), want) << p << ":" << x << "," << y;
      }
}

// The plane rules differ by operator: a one-plane multiplier scales every plane, while a one-plane
// addend changes only plane 0, and a two-plane operand changes only planes 0 and 1 of a
// three-plane destination.
TEST(VxImageArith, InPlaceOperatorsLoopOverTheRightPlanes) {
  auto three = [] {
    VxImage img(4, 1, 3);
    // The base value is (p + 1) * 10 + x, e.g. 33 at plane 2, column 3.
    FillImage(img, [](int p, int x, int) { return float(p + 1) * 10.0f + float(x); });
    return img;
  };
  VxImage one = Planes({{2.0f, 2.0f, 2.0f, 2.0f}});
  VxImage two = Planes({{2.0f, 2.0f, 2.0f, 2.0f}, {3.0f, 3.0f, 3.0f, 3.0f}});
  struct Case {
    const char* name;
    void (*apply)(VxImage&, const VxImage&, const VxImage&);
    // two holds 2 in plane 0 and 3 in plane 1, so the two-plane cases use the factor p + 2.
    float (*want)(int p, float base);
  } cases[] = {
      {"*= one plane scales every plane", [](VxImage& a, const VxImage& o, const VxImage&) { a *= o; },
       [](int, float v) { return v * 2.0f; }},
      {"*= two planes leaves plane 2", [](VxImage& a, const VxImage&, const VxImage& t) { a *= t; },
       [](int p, float v) { return p < 2 ? v * float(p + 2) : v; }},
      {"+= one plane changes plane 0 only", [](VxImage& a, const VxImage& o, const VxImage&) { a += o; },
       [](int p, float v) { return p == 0 ? v + 2.0f : v; }},
      {"-= two planes", [](VxImage& a, const VxImage&, const VxImage& t) { a -= t; },
       [](int p, float v) { return p < 2 ? v - float(p + 2) : v; }},
      {"/= two planes", [](VxImage& a, const VxImage&, const VxImage& t) { a /= t; },
       [](int p, float v) { return p < 2 ? v / float(p + 2) : v; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage a = three();
    c.apply(a, one, two);
    for (int p = 0; p < 3; ++p)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(At(a, p, x), c.want(p, float(p + 1) * 10.0f + float(x))) << p << "," << x;
  }
}

TEST(VxImageArith, ConstantsAndZeroDivisors) {
  VxImage a = Planes({{1.0f, -1.0f, 0.0f}, {4.0f, 5.0f, 6.0f}});
  // Plane 0, column 0 goes (1 + 1 - 0.5) * 2 = 3 and plane 1, column 2 goes (6 + 1 - 0.5) * 2 =
  // 13; after /= 4 that last one is 3.25.
  a += 1.0f;
  a -= 0.5f;
  a *= 2.0f;
  EXPECT_EQ(At(a, 0, 0), 3.0f);
  EXPECT_EQ(At(a, 1, 2), 13.0f);
  a /= 0.0f;  // refused: nothing changes
  EXPECT_EQ(At(a, 0, 0), 3.0f);
  a /= 4.0f;
  EXPECT_EQ(At(a, 1, 2), 3.25f);

  VxImage n = Planes({{1.0f, -1.0f, 0.0f}});
  VxImage z = Planes({{0.0f, 0.0f, 0.0f}});
  // Unlike a constant divisor, a zero image divisor is not refused; each pixel takes the float
  // result: 1/0 = inf, -1/0 = -inf, 0/0 = NaN.
  n /= z;
  EXPECT_EQ(At(n, 0, 0), kInf);
  EXPECT_EQ(At(n, 0, 1), -kInf);
  EXPECT_TRUE(std::isnan(At(n, 0, 2)));

  // In-place operations on an empty image do nothing.
  VxImage empty;
  // Each in-place call on an empty image must leave it empty and not allocate.
  empty += 1.0f;
  empty /= z;
  empty.Sqrt();
  empty.Pow(2.0f);
  empty.StretchRange(0.0f, 1.0f);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(VxImageArith, FromFormsAllocateAnEmptyDestination) {
  VxImage src = Planes({{4.0f, -4.0f, 0.0f, 2.0f}, {9.0f, 1.0f, 0.25f, -0.0f}});
  struct Case {
    const char* name;
    void (*apply)(VxImage&, const VxImage&);
    float (*want)(float);
  } cases[] = {
      {"CopyFrom", [](VxImage& d, const VxImage& s) { d.CopyFrom(s); }, [](float v) { return v; }},
      {"SqrtFrom", [](VxImage& d, const VxImage& s) { d.SqrtFrom(s); }, [](float v) { return std::sqrt(v); }},
      {"AbsFrom", [](VxImage& d, const VxImage& s) { d.AbsFrom(s); }, [](float v) { return std::fabs(v); }},
      {"CapFrom", [](VxImage& d, const VxImage& s) { d.CapFrom(s, 1.0f); }, [](float v) { return v > 1.0f ? 1.0f : v; }},
      {"ClampBelowFrom", [](VxImage& d, const VxImage& s) { d.ClampBelowFrom(s, 0.5f); }, [](float v) { return v < 0.5f ? 0.5f : v; }},
      {"ThresholdFrom", [](VxImage& d, const VxImage& s) { d.ThresholdFrom(s, 0.0f, -1.0f, 3.0f, 7.0f); },
       [](float v) { return v > 3.0f ? 7.0f : (v < 0.0f ? -1.0f : v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage d;
    c.apply(d, src);
    ASSERT_EQ(d.planes, 2);
    ASSERT_EQ(d.width, 4);
    // A destination that started empty must come out owning its storage at the source's shape, 2
    // planes by 4 columns here.
    EXPECT_EQ(d.storage, Owned);
    for (int p = 0; p < 2; ++p)
      for (int x = 0; x < 4; ++x) EXPECT_TRUE(SameBits(At(d, p, x), c.want(At(src, p, x)))) << p << "," << x;
  }
  VxImage ln;
  ln.LnFrom(src);
  // ln(0) is expected to be -inf and ln(-4) NaN, not a refusal.
  EXPECT_EQ(At(ln, 0, 2), -kInf);
  EXPECT_TRUE(std::isnan(At(ln, 0, 1)));
  EXPECT_NEAR(At(ln, 0, 0), std::log(4.0f), 1e-6f);
}

TEST(VxImageArith, PowEdgeValues) {
  // The expectations match exp(g * ln v): for v = 0, ln gives -inf, so g = 2 yields exp(-inf) = 0,
  // g = -1 yields inf, and g = 0 yields 0 * -inf = NaN. A negative base gives NaN for every g.
  const std::vector<float> in = {-0.5f, 0.0f, 0.25f, 2.0f, 1e-3f};
  struct Case {
    float g;
    std::vector<float> want;  // NaN where NaN
  } cases[] = {
      {2.0f, {NAN, 0.0f, 0.0625f, 4.0f, 1e-6f}},
      {0.0f, {NAN, NAN, 1.0f, 1.0f, 1.0f}},
      {-1.0f, {NAN, kInf, 4.0f, 0.5f, 1000.0f}},
      {0.5f, {NAN, 0.0f, 0.5f, std::sqrt(2.0f), std::sqrt(1e-3f)}},
  };
  VxImage src = Planes({in});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.g);
    VxImage from;
    from.PowFrom(src, c.g);
    VxImage inPlace = Planes({in});
    inPlace.Pow(c.g);
    for (size_t x = 0; x < in.size(); ++x) {
      const float w = c.want[x];
      for (const VxImage* img : {&from, &inPlace}) {
        const float got = At(*img, 0, int(x));
        // NaN, infinity and zero must match exactly; other values may differ by a relative 4e-7, a
        // few float steps, since the ln/exp path is not exact.
        if (std::isnan(w) || std::isinf(w) || w == 0.0f)
          EXPECT_TRUE(SameBits(got, w)) << x << ": " << got;
        else
          EXPECT_NEAR(got, w, 4e-7f * std::fabs(w)) << x;
      }
    }
  }
  // g = 1: bit-identical, negatives and NaN included.
  const std::vector<float> odd = {-0.5f, -0.0f, NAN, 1e-40f, 0.3f};
  VxImage keep = Planes({odd});
  // With g = 1, -0.5 keeps its value, although ln of a negative number would give NaN, so g = 1
  // cannot be going through the ln/exp path.
  keep.Pow(1.0f);
  VxImage copy;
  copy.PowFrom(keep, 1.0f);
  for (size_t x = 0; x < odd.size(); ++x) {
    EXPECT_TRUE(SameBits(At(keep, 0, int(x)), odd[x]));
    EXPECT_TRUE(SameBits(At(copy, 0, int(x)), odd[x]));
  }
}

TEST(VxImageArith, ThresholdAndClamp) {
  struct Case {
    const char* name;
    void (*apply)(VxImage&);
    std::vector<float> in, want;
  } cases[] = {
      {"Clamp(1)", [](VxImage& a) { a.Clamp(1.0f); }, {1.5f, -0.2f, 0.7f, 1.0f}, {1.0f, 0.0f, 0.7f, 1.0f}},
      {"Clamp(-1) is refused", [](VxImage& a) { a.Clamp(-1.0f); }, {1.5f, -0.2f, 0.7f, 1.0f}, {1.5f, -0.2f, 0.7f, 1.0f}},
      {"Threshold(0.2, 0, 0.8, 1)", [](VxImage& a) { a.Threshold(0.2f, 0.0f, 0.8f, 1.0f); },
       {0.1f, 0.9f, 0.2f, 0.8f}, {0.0f, 1.0f, 0.2f, 0.8f}},
      {"Threshold out of order", [](VxImage& a) { a.Threshold(0.9f, 0.0f, 0.1f, 1.0f); },
       {0.1f, 0.9f, 0.2f, 0.8f}, {0.1f, 0.9f, 0.2f, 0.8f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two identical planes make each call reach both planes.
    VxImage a = Planes({c.in, c.in});
    c.apply(a);
    for (int p = 0; p < 2; ++p)
      for (size_t x = 0; x < c.in.size(); ++x) EXPECT_EQ(At(a, p, int(x)), c.want[x]);
  }
}

TEST(VxImageArith, MinMaxStretchAndNormalize) {
  VxImage a(3, 2, 3);
  FillImage(a, [](int p, int x, int y) {
    if (p == 0) return 0.2f + 0.08f * float(x + 3 * y);  // [0.2, 0.6]
    if (p == 1) return x == 0 ? 0.0f : 1.0f;
    return -50.0f;  // planes other than 0 do not count
  });
  // Only plane 0 counts for the minimum and maximum, so plane 2's -50 is ignored.
  EXPECT_FLOAT_EQ(a.GetMin(), 0.2f);
  EXPECT_FLOAT_EQ(a.GetMax(), 0.6f);
  a.Normalize();
  // Normalize maps plane 0's range [0.2, 0.6] onto [0, 1] and applies that map to every plane:
  // plane 1's 0 becomes (0 - 0.2) / 0.4 = -0.5 and its 1 becomes 2.
  EXPECT_NEAR(At(a, 1, 0), -0.5f, 1e-6f);
  EXPECT_NEAR(At(a, 1, 1), 2.0f, 1e-6f);
  EXPECT_NEAR(At(a, 0, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(At(a, 0, 2, 1), 1.0f, 1e-6f);

  // lo == hi: the division is refused and every sample ends as v - lo.
  VxImage s = Planes({{0.3f, 0.5f, 0.1f}});
  s.StretchRange(0.3f, 0.3f);
  EXPECT_EQ(At(s, 0, 0), 0.0f);
  EXPECT_EQ(At(s, 0, 1), 0.5f - 0.3f);
  EXPECT_EQ(At(s, 0, 2), 0.1f - 0.3f);
  // Not clamped; the divisor is one single-precision reciprocal.
  VxImage t = Planes({{-1.0f, 0.25f, 3.0f}});
  t.StretchRange(0.25f, 0.75f);
  // With lo 0.25 and hi 0.75, r is 2, so -1 maps to -2.5 and 3 to 5.5, both outside [0, 1].
  const float r = 1.0f / (0.75f - 0.25f);
  EXPECT_EQ(At(t, 0, 0), (-1.0f - 0.25f) * r);
  EXPECT_EQ(At(t, 0, 2), (3.0f - 0.25f) * r);

  VxImage empty;
  // An empty image has no minimum, so GetMin returns NaN.
  EXPECT_TRUE(std::isnan(empty.GetMin()));
}

// Misused operands are refused before anything is allocated or written: the destination
// keeps its planes and pixels (an empty one stays empty) and the operands are untouched.
TEST(VxImageArith, RefusedCallsLeaveEveryImageAsItWas) {
  // big and one share a size, small is half of it in each direction, and none is empty; none of
  // them may change in any case.
  VxImage big(24, 20, 3), small(12, 10, 3), one(24, 20, 1), none;
  for (VxImage* img : {&big, &small, &one}) FillImage(*img, Pattern);
  struct Case {
    const char* name;
    int dstW, dstH, dstPlanes;  // 0 planes: an empty destination
    void (*apply)(VxImage& d, const VxImage& big, const VxImage& small, const VxImage& one,
                  const VxImage& none);
  } cases[] = {
      {"d = big + small, d empty", 0, 0, 0,
       [](VxImage& d, const VxImage& b, const VxImage& s, const VxImage&, const VxImage&) { d = b + s; }},
      {"d = small * 2, d larger", 24, 20, 3,
       [](VxImage& d, const VxImage&, const VxImage& s, const VxImage&, const VxImage&) { d = s * 2.0f; }},
      {"d = big - small, d larger than small", 20, 12, 1,
       [](VxImage& d, const VxImage& b, const VxImage& s, const VxImage&, const VxImage&) { d = b - s; }},
      {"d = big + empty, d empty", 0, 0, 0,
       [](VxImage& d, const VxImage& b, const VxImage&, const VxImage&, const VxImage& n) { d = b + n; }},
      {"d = empty / big, d with planes", 4, 4, 1,
       [](VxImage& d, const VxImage& b, const VxImage&, const VxImage&, const VxImage& n) { d = n / b; }},
      {"d = big * one, d empty: planes 1-2 would never be written", 0, 0, 0,
       [](VxImage& d, const VxImage& b, const VxImage&, const VxImage& o, const VxImage&) { d = b * o; }},
      {"VxImage(big + small)", 0, 0, 0,
       [](VxImage&, const VxImage& b, const VxImage& s, const VxImage&, const VxImage&) { VxImage r(b + s); }},
      {"d += small", 24, 20, 3,
       [](VxImage& d, const VxImage&, const VxImage& s, const VxImage&, const VxImage&) { d += s; }},
      {"d *= one-plane smaller", 24, 20, 3,
       [](VxImage& d, const VxImage&, const VxImage& s, const VxImage&, const VxImage&) { d *= s.GetPlane(0); }},
      {"d /= empty", 4, 4, 2,
       [](VxImage& d, const VxImage&, const VxImage&, const VxImage&, const VxImage& n) { d /= n; }},
      {"CopyFrom a smaller source", 24, 20, 2,
       [](VxImage& d, const VxImage&, const VxImage& s, const VxImage&, const VxImage&) { d.CopyFrom(s); }},
      {"ThresholdFrom an empty source", 4, 4, 1,
       [](VxImage& d, const VxImage&, const VxImage&, const VxImage&, const VxImage& n) {
         d.ThresholdFrom(n, 0.0f, 0.0f, 1.0f, 1.0f);
       }},
      {"PowFrom an empty source", 4, 4, 3,
       [](VxImage& d, const VxImage&, const VxImage&, const VxImage&, const VxImage& n) { d.PowFrom(n, 2.0f); }},
      {"PowFrom a smaller source", 24, 20, 1,
       [](VxImage& d, const VxImage&, const VxImage& s, const VxImage&, const VxImage&) { d.PowFrom(s, 0.5f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case with 0 planes makes d empty; before is an owned copy of d's starting pixels to
    // compare against afterwards.
    VxImage d(c.dstW, c.dstH, c.dstPlanes), before(c.dstW, c.dstH, c.dstPlanes);
    FillImage(d, [](int p, int x, int y) { return -Pattern(p, x, y); });
    before.CopyFrom(d);
    // Every case must report kStsSizeErr, even when only one side is empty or a plane count leaves
    // destination planes unwritten.
    EXPECT_EQ(StatusOf([&] { c.apply(d, big, small, one, none); }), kStsSizeErr);
    ExpectSameImage(d, before);
    EXPECT_TRUE(none.IsEmpty());
    // The last pixel of small's last plane is checked to confirm that the operands are untouched.
    EXPECT_EQ(At(small, 2, 11, 9), Pattern(2, 11, 9));
  }
  // Both empty: nothing to do, nothing allocated.
  VxImage d;
  // These calls are not refused: in each one the destination is empty, and with an empty left
  // operand, an empty source or a compound assignment into it the call does nothing.
  d = none + big;
  d.CopyFrom(none);
  d += big;
  EXPECT_TRUE(d.IsEmpty());
}

// A destination that shares pixels with an operand other than plane for plane (a view a
// row below, a view one column over, one plane of the image it scales) gets the result the
// same call gives on separate copies of the operands; exact aliasing stays in place.
TEST(VxImageArith, OverlappingOperandsGiveTheOutOfPlaceResult) {
  using Apply = std::function<void(VxImage& d, const VxImage& a, const VxImage& b)>;
  // Each case runs once into a view of the parent and once against an owned copy of a; both runs
  // must leave the whole parent identical.
  struct Case {
    const char* name;
    ImageRect dst, a;  // views of one 24 x 20 parent; b is a separate image
    Apply apply;
  } cases[] = {
      {"CopyFrom the view a row above", {0, 1, 24, 19}, {0, 0, 24, 19},
       [](VxImage& d, const VxImage& a, const VxImage&) { d.CopyFrom(a); }},
      {"d = a * 2 from the row above", {0, 1, 24, 19}, {0, 0, 24, 19},
       [](VxImage& d, const VxImage& a, const VxImage&) { d = a * 2.0f; }},
      {"d = b - a from the row above", {0, 1, 24, 19}, {0, 0, 24, 19},
       [](VxImage& d, const VxImage& a, const VxImage& b) { d = b - a; }},
      {"d = a / b from the row below", {0, 0, 24, 19}, {0, 1, 24, 19},
       [](VxImage& d, const VxImage& a, const VxImage& b) { d = a / b; }},
      {"d += a, one column over", {1, 0, 23, 20}, {0, 0, 23, 20},
       [](VxImage& d, const VxImage& a, const VxImage&) { d += a; }},
      {"d *= a's plane 0, d the whole parent", {0, 0, 24, 20}, {0, 0, 24, 20},
       [](VxImage& d, const VxImage& a, const VxImage&) { d *= a.GetPlane(0); }},
      {"d *= a's plane 2", {0, 0, 24, 20}, {0, 0, 24, 20},
       [](VxImage& d, const VxImage& a, const VxImage&) { d *= a.GetPlane(2); }},
      {"PowFrom the row above", {0, 1, 24, 19}, {0, 0, 24, 19},
       [](VxImage& d, const VxImage& a, const VxImage&) { d.PowFrom(a, 0.5f); }},
      {"exact aliasing: d = d - b", {0, 0, 24, 20}, {0, 0, 24, 20},
       [](VxImage& d, const VxImage& a, const VxImage& b) { d = a - b; }},
      {"exact aliasing: d += d", {0, 0, 24, 20}, {0, 0, 24, 20},
       [](VxImage& d, const VxImage& a, const VxImage&) { d += a; }},
  };
  VxImage b(24, 20, 3);
  // b is Pattern with x and y swapped, plus 1, so b is never zero and a / b stays finite.
  FillImage(b, [](int p, int x, int y) { return 1.0f + Pattern(p, y, x); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxImage parent(24, 20, 3), expected(24, 20, 3), aCopy;
    FillImage(parent, Pattern);
    expected.CopyFrom(parent);
    {
      VxImage a = parent.GetRoi(c.a);
      // aCopy owns its pixels, so the reference run reads nothing that its destination view
      // writes.
      aCopy.CopyFrom(a);
      VxImage d = expected.GetRoi(c.dst);
      // Only expected's pixels under the dst view change here; its other pixels keep the parent's
      // starting values.
      c.apply(d, aCopy, b);
    }
    {
      VxImage a = parent.GetRoi(c.a);
      VxImage d = parent.GetRoi(c.dst);
      // In this run d and a share the parent's pixels, so a row, column or plane written early may
      // later be read as input.
      c.apply(d, a, b);
    }
    // Comparing the whole parent also catches writes that land outside the destination view.
    ExpectSameImage(parent, expected);
  }
}

// A one-plane source into three planes: the first pass writes plane 0 only, so the passes
// after it (the multiplication and exponential of PowFrom) leave planes 1 and 2 as they were.
TEST(VxImageArith, PowFromLeavesPlanesNoSourceWasWrittenInto) {
  VxImage src(5, 3, 1), alone;
  FillImage(src, [](int, int x, int y) { return 0.1f + 0.2f * float(x + y); });
  // alone, which starts empty and so takes src's single plane, provides the reference result for
  // plane 0.
  alone.PowFrom(src, 2.5f);
  VxImage d(5, 3, 3);
  FillImage(d, [](int p, int x, int y) { return -Pattern(p, x, y); });
  // d keeps its three planes; only plane 0 may change, bit-identical to alone, while planes 1 and
  // 2 must keep their negated Pattern values.
  d.PowFrom(src, 2.5f);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_TRUE(SameBits(At(d, 0, x, y), At(alone, 0, x, y)));
      for (int p = 1; p < 3; ++p) EXPECT_TRUE(SameBits(At(d, p, x, y), -Pattern(p, x, y)));
    }
}

}  // namespace
