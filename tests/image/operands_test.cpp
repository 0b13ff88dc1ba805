// The operand contract of the image library, one row per operation: every misuse of its
// operands is either refused with nothing changed or served with the out-of-place result.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image/kernel1d.h"
#include "image/vx_image.h"
#include "tests/support/operand_contract.h"

namespace {

using contract::OperandRule;
using contract::Operation;
using contract::Outcome;

using Run = std::function<void(VxImage&, const VxImage&, const VxImage&)>;

// An operand of `planes` planes read over the destination's size, plane for plane.
OperandRule Read(int32_t planes) {
  // Only the plane count is set; every other field keeps OperandRule's default, which the helpers
  // below then change one at a time.
  OperandRule r;
  r.planes = planes;
  return r;
}

// Takes the rule by value and returns the changed copy, so it nests with Sized, as in
// Framed(Sized(op.a, {23, 21})), and never alters its argument.
OperandRule Framed(OperandRule r) {
  r.frame = true;
  return r;
}

// Gives the operand a size of its own, for operations whose source differs from the destination,
// such as a 21 by 19 source under a 25 by 23 bordered destination.
OperandRule Sized(OperandRule r, ImageSize size) {
  r.size = size;
  return r;
}

// The destination and operand a share one plane count, three unless given; b is left
// default-constructed.
Operation Unary(const char* name, Run run, int32_t planes = 3) {
  Operation op;
  op.name = name;
  op.dstPlanes = planes;
  op.a = Read(planes);
  op.run = std::move(run);
  return op;
}

// Built on Unary with its default of three planes, so both operands and the destination have three
// planes.
Operation Binary(const char* name, Run run) {
  Operation op = Unary(name, std::move(run));
  op.b = Read(3);
  return op;
}

// An operation on the destination alone.
Operation InPlace(const char* name, std::function<void(VxImage&)> run, int32_t planes = 3) {
  // a and b keep their defaults, and the wrapper ignores the two operands the checker passes in.
  // run is captured by value, so the stored function keeps its own copy.
  Operation op;
  op.name = name;
  op.dstPlanes = planes;
  op.run = [run](VxImage& d, const VxImage&, const VxImage&) { run(d); };
  return op;
}

// A filter: reads every plane of the destination from the source (fewer planes refused).
Operation Filter(const char* name, Run run, int32_t planes = 3) {
  // Unary sets the same plane count for the destination and the source; fixedPlanes then pins the
  // source to that count.
  Operation op = Unary(name, std::move(run), planes);
  op.a.fixedPlanes = true;
  return op;
}

// Fixed argument tables shared by the colour, tone and morphology calls. The same values go into
// every run of an operation, so its results can be compared from run to run.
const float kTwist[3][4] = {{0.3f, 0.5f, 0.2f, 0.0f}, {-0.2f, 0.6f, -0.1f, 0.25f},
                            {0.5f, 0.0f, -0.5f, 0.5f}};
const float kWeights[3] = {0.299f, 0.587f, 0.114f};
const float kRef[3] = {50.0f, 10.0f, -20.0f};
const float kK[3] = {1.0f, 1.0f, 1.0f};
const float kLevels[4] = {0.0f, 0.3f, 0.7f, 1.0f};
const float kValues[4] = {0.0f, 0.5f, 0.6f, 1.0f};
// A 3 by 3 mask, passed with size 3, with ones in the middle row and the middle column only.
const unsigned char kCross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};

// Maps 0..n-1 linearly onto [0.25, 0.75]. For n = 1024, t[0] = 0.25, t[1023] = 0.75 and t[511] is
// about 0.4998. n must exceed 1, since n = 1 divides zero by zero.
std::vector<float> Ramp(int n) {
  std::vector<float> t(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) t[size_t(i)] = float(i) / float(n - 1) * 0.5f + 0.25f;
  return t;
}

// Operator forms and their *From counterparts, with one or two operands, followed by forms that
// change only the destination.
std::vector<Operation> Arithmetic() {
  std::vector<Operation> ops;
  ops.push_back(Binary("a + b", [](VxImage& d, const VxImage& a, const VxImage& b) { d = a + b; }));
  ops.push_back(Binary("a - b", [](VxImage& d, const VxImage& a, const VxImage& b) { d = a - b; }));
  ops.push_back(Binary("a * b", [](VxImage& d, const VxImage& a, const VxImage& b) { d = a * b; }));
  ops.push_back(Binary("a / b", [](VxImage& d, const VxImage& a, const VxImage& b) { d = a / b; }));
  ops.push_back(Unary("a + 0.25", [](VxImage& d, const VxImage& a, const VxImage&) { d = a + 0.25f; }));
  ops.push_back(Unary("a / 3", [](VxImage& d, const VxImage& a, const VxImage&) { d = a / 3.0f; }));
  ops.push_back(Unary("-a", [](VxImage& d, const VxImage& a, const VxImage&) { d = -a; }));
  ops.push_back(Unary("+= a", [](VxImage& d, const VxImage& a, const VxImage&) { d += a; }));
  ops.push_back(Unary("-= a", [](VxImage& d, const VxImage& a, const VxImage&) { d -= a; }));
  ops.push_back(Unary("/= a", [](VxImage& d, const VxImage& a, const VxImage&) { d /= a; }));
  ops.push_back(Unary("*= a", [](VxImage& d, const VxImage& a, const VxImage&) { d *= a; }));
  {
    // Replaces Unary's three-plane a with a one-plane rule, so a three-plane destination is
    // multiplied by a single plane.
    Operation op = Unary("*= one-plane a", [](VxImage& d, const VxImage& a, const VxImage&) { d *= a; });
    op.a = Read(1);
    ops.push_back(op);
  }
  ops.push_back(Unary("CopyFrom", [](VxImage& d, const VxImage& a, const VxImage&) { d.CopyFrom(a); }));
  ops.push_back(Unary("SqrtFrom", [](VxImage& d, const VxImage& a, const VxImage&) { d.SqrtFrom(a); }));
  ops.push_back(Unary("LnFrom", [](VxImage& d, const VxImage& a, const VxImage&) { d.LnFrom(a); }));
  ops.push_back(Unary("AbsFrom", [](VxImage& d, const VxImage& a, const VxImage&) { d.AbsFrom(a); }));
  ops.push_back(Unary("PowFrom", [](VxImage& d, const VxImage& a, const VxImage&) { d.PowFrom(a, 2.0f); }));
  ops.push_back(Unary("CapFrom", [](VxImage& d, const VxImage& a, const VxImage&) { d.CapFrom(a, 0.5f); }));
  ops.push_back(Unary("ClampBelowFrom",
                      [](VxImage& d, const VxImage& a, const VxImage&) { d.ClampBelowFrom(a, 0.5f); }));
  ops.push_back(Unary("ThresholdFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.ThresholdFrom(a, 0.3f, 0.0f, 0.7f, 1.0f);
  }));
  // Built with InPlace, so the checker's operands never reach these calls.
  ops.push_back(InPlace("Pow", [](VxImage& d) { d.Pow(2.0f); }));
  ops.push_back(InPlace("Exp", [](VxImage& d) { d.Exp(); }));
  ops.push_back(InPlace("Clamp", [](VxImage& d) { d.Clamp(0.5f); }));
  ops.push_back(InPlace("Normalize", [](VxImage& d) { d.Normalize(); }));
  ops.push_back(InPlace("+= 0.5", [](VxImage& d) { d += 0.5f; }));
  return ops;
}

// Sigmoid curves with positive, negative and small contrast values, their in-place forms, and two
// one-plane lookup operations.
std::vector<Operation> Tone() {
  std::vector<Operation> ops;
  ops.push_back(Unary("SigmoidCurveFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.SigmoidCurveFrom(a, 10.0f, 0.5f);
  }));
  ops.push_back(Unary("SigmoidContrastFrom steepening",
                      [](VxImage& d, const VxImage& a, const VxImage&) { d.SigmoidContrastFrom(a, 5.0f); }));
  ops.push_back(Unary("SigmoidContrastFrom flattening",
                      [](VxImage& d, const VxImage& a, const VxImage&) { d.SigmoidContrastFrom(a, -5.0f); }));
  ops.push_back(Unary("SigmoidContrastFrom dead zone",
                      [](VxImage& d, const VxImage& a, const VxImage&) { d.SigmoidContrastFrom(a, 0.3f); }));
  ops.push_back(InPlace("SigmoidCurve", [](VxImage& d) { d.SigmoidCurve(10.0f, 0.5f); }));
  ops.push_back(InPlace("SigmoidContrast", [](VxImage& d) { d.SigmoidContrast(-5.0f); }));
  // The table is a function-local static, built on the first call and reused by every later run.
  // Its 1024 entries match the count passed to ApplyLut.
  ops.push_back(InPlace("ApplyLut", [](VxImage& d) {
    static const std::vector<float> table = Ramp(1024);
    d.ApplyLut(table.data(), 1024);
  }, 1));
  {
    // A one-plane lookup through four knots, kLevels mapped to kValues.
    Operation op = Unary("CubicLutFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
      d.CubicLutFrom(a, kLevels, kValues, 4);
    }, 1);
    // It never allocates: an empty destination would silently stay empty.
    op.emptyDstServed = false;
    ops.push_back(op);
  }
  return ops;
}

// Gaussian, scaled and box-style blurs, a resize and an unsharp mask, each with its source rule
// set to what the call reads.
std::vector<Operation> Blurs() {
  std::vector<Operation> ops;
  ops.push_back(Filter("GaussianBlur replicated", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.GaussianBlur(a, 1.0f, 2, true);
  }));
  {
    // The false last argument is the variant registered with a framed source, so the checker
    // supplies pixels around the source for the blur to read past its edges.
    Operation op = Filter("GaussianBlur in memory", [](VxImage& d, const VxImage& a, const VxImage&) {
      d.GaussianBlur(a, 1.0f, 2, false);
    });
    op.a = Framed(op.a);
    ops.push_back(op);
  }
  ops.push_back(Filter("GaussianBlurScaled", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.GaussianBlurScaled(a, 1.5f, 4);
  }));
  {
    // Large enough for the reduced path: the shorter side above 500 and sigma above 4.
    Operation op = Filter("GaussianBlurScaled reduced", [](VxImage& d, const VxImage& a, const VxImage&) {
      d.GaussianBlurScaled(a, 10.0f, 4);
    }, 1);
    // 503, the shorter side, exceeds 500. Together with sigma 10 this reaches the reduced path
    // described above, on a single 506 by 503 plane.
    op.size = {506, 503};
    ops.push_back(op);
  }
  {
    Operation op = Unary("ResizeLinearFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
      // An empty destination is resized to 21 by 19. Any other destination keeps its own size, so
      // the result is written into the existing image.
      d.ResizeLinearFrom(a, d.IsEmpty() ? ImageSize{21, 19} : d.Size());
    });
    // Any source size resizes to the destination's.
    op.a = Sized(op.a, {13, 11});
    // Overrides map the checker's case names to the outcome expected for this operation. Here a
    // source one column or one row smaller is served, because the output size never depends on the
    // source.
    op.overrides = {{"a one column narrower", Outcome::kServed},
                    {"a one row shorter", Outcome::kServed}};
    ops.push_back(op);
  }
  ops.push_back(Unary("UnsharpMaskFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.UnsharpMaskFrom(a, 50.0f, 1.0f, 0.01f);
  }));
  return ops;
}

// Colour conversions read all planes of a three-plane source. Some write one plane, and the
// in-place forms act on the destination alone.
std::vector<Operation> Colour() {
  std::vector<Operation> ops;
  ops.push_back(Filter("ColorTwistFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.ColorTwistFrom(a, kTwist);
  }));
  {
    Operation op = Filter("ToGrayFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
      d.ToGrayFrom(a, kWeights);
    });
    // Changed after Filter has set both counts, so the source rule still asks for three planes
    // while the destination has one.
    op.dstPlanes = 1;
    ops.push_back(op);
  }
  {
    Operation op = Filter("ExtractLFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
      d.ExtractLFrom(a);
    });
    op.dstPlanes = 1;
    ops.push_back(op);
  }
  for (bool toLab : {true, false}) {
    // One lambda serves both directions. toLab is captured by value, so each pushed Operation
    // keeps its own choice.
    Operation op = Filter(toLab ? "RgbToLabFrom" : "LabToRgbFrom",
                          [toLab](VxImage& d, const VxImage& a, const VxImage&) {
                            if (toLab)
                              d.RgbToLabFrom(a);
                            else
                              d.LabToRgbFrom(a);
                          });
    op.a.exactSize = true;
    ops.push_back(op);
  }
  {
    Operation op = Filter("ColorDifferenceFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
      d.ColorDifferenceFrom(a, kRef, kK);
    });
    op.dstPlanes = 1;
    ops.push_back(op);
  }
  // In place they read three planes of this image: an empty one has none.
  for (Operation op : {InPlace("ColorTwist", [](VxImage& d) { d.ColorTwist(kTwist); }),
                       InPlace("RgbToLab", [](VxImage& d) { d.RgbToLab(); }),
                       InPlace("ColorDifference", [](VxImage& d) { d.ColorDifference(kRef, kK); })}) {
    // op is a copy of the initializer-list element, so the flag is set on the copy that is pushed.
    op.emptyDstServed = false;
    ops.push_back(op);
  }
  return ops;
}

// A bordered copy, a transpose with distinct sides, a square transpose and an in-place border
// fill. All three operations with a source share the same four size overrides.
std::vector<Operation> Geometry() {
  // A smaller source still fills a destination made for it (the bordered copy replicates it,
  // the transpose lands in the top-left); a larger one does not fit.
  const std::map<std::string, Outcome> fits = {{"a one column narrower", Outcome::kServed},
                                               {"a one row shorter", Outcome::kServed},
                                               {"a larger", Outcome::kRefused},
                                               {"destination inside a", Outcome::kRefused}};
  std::vector<Operation> ops;
  {
    Operation op = Unary("CopyWithBorderFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
      d.CopyWithBorderFrom(a, 2);
    });
    // A border of 2 on each side of a 21 by 19 source gives 21 + 2·2 = 25 by 19 + 2·2 = 23.
    op.size = {25, 23};
    op.a = Sized(op.a, {21, 19});
    op.overrides = fits;
    ops.push_back(op);
  }
  const Run transpose = [](VxImage& d, const VxImage& a, const VxImage&) { d.TransposeFrom(a); };
  {
    Operation op = Unary("TransposeFrom", transpose);
    // Width and height swap, so a 21 by 19 source gives a 19 by 21 destination.
    op.size = {19, 21};
    op.a = Sized(op.a, {21, 19});
    op.overrides = fits;
    ops.push_back(op);
  }
  {
    // Square: the destination can be the source itself.
    Operation op = Unary("TransposeFrom square", transpose);
    // No source size is set here, so the source takes the destination's 20 by 20 shape.
    op.size = {20, 20};
    op.overrides = fits;
    ops.push_back(op);
  }
  ops.push_back(InPlace("FillBorder", [](VxImage& d) { d.FillBorder(2); }));
  return ops;
}

// Separable convolutions with and without padding, min, max and morphology filters, box filters
// and a guided filter.
std::vector<Operation> Filters() {
  std::vector<Operation> ops;
  ops.push_back(Filter("ConvolveSeparable", [](VxImage& d, const VxImage& a, const VxImage&) {
    const Kernel1D k(true, 2, 1);
    d.ConvolveSeparable(a, k);
  }));
  {
    // The margin covers the kernel: the padded source is read inside itself.
    Operation op = Filter("ConvolveSeparablePadded", [](VxImage& d, const VxImage& a, const VxImage&) {
      const Kernel1D k(true, 2, 1);
      d.ConvolveSeparablePadded(a, k, 2);
    });
    // With a margin of 2 on every side, a 25 by 23 source pads a 21 by 19 interior.
    op.a = Sized(op.a, {25, 23});
    ops.push_back(op);
  }
  {
    // A margin below the radius reads a frame around the padded source.
    Operation op = Filter("ConvolveSeparablePadded with a frame",
                          [](VxImage& d, const VxImage& a, const VxImage&) {
                            const Kernel1D k(true, 2, 1);
                            d.ConvolveSeparablePadded(a, k, 1);
                          });
    // With margin 1, a 23 by 21 source pads a 21 by 19 interior. The framed rule supplies the
    // extra pixels the radius-2 kernel reaches.
    op.a = Framed(Sized(op.a, {23, 21}));
    ops.push_back(op);
  }
  ops.push_back(Filter("MinFilterFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.MinFilterFrom(a, 2);
  }));
  ops.push_back(Filter("MaxFilterFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.MaxFilterFrom(a, 2);
  }));
  ops.push_back(Filter("ErodeFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.ErodeFrom(a, kCross, 3, true);
  }));
  ops.push_back(Filter("DilateFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.DilateFrom(a, kCross, 3, true);
  }));
  // The false flag pairs with a framed, one-plane source. erode is captured by value so the two
  // entries stay distinct.
  for (bool erode : {true, false}) {
    // Plane 0 only, the window read from the pixels around the source.
    Operation op = Filter(erode ? "ErodeFrom without border" : "DilateFrom without border",
                          [erode](VxImage& d, const VxImage& a, const VxImage&) {
                            if (erode)
                              d.ErodeFrom(a, kCross, 3, false);
                            else
                              d.DilateFrom(a, kCross, 3, false);
                          }, 1);
    op.a = Framed(op.a);
    ops.push_back(op);
  }
  ops.push_back(Unary("BoxFilterFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.BoxFilterFrom(a, 2);
  }));
  ops.push_back(Unary("BoxFilterBorderFrom constant", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.BoxFilterBorderFrom(a, 2, 1, 0.5f, false);
  }));
  {
    // Of the two border variants, only the one with a true last flag is given a framed source.
    Operation op = Unary("BoxFilterBorderFrom in memory", [](VxImage& d, const VxImage& a, const VxImage&) {
      d.BoxFilterBorderFrom(a, 2, 2, 0.0f, true);
    });
    op.a = Framed(op.a);
    ops.push_back(op);
  }
  ops.push_back(Unary("BoxGaussianBlurFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.BoxGaussianBlurFrom(a, 2.0f, 3);
  }));
  ops.push_back(Filter("GuidedFilterFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.GuidedFilterFrom(a, 2, 0.01f);
  }));
  return ops;
}

// A recursive Gaussian blur, reached through a free function that takes the destination first, and
// two high-pass variants.
std::vector<Operation> HighPass() {
  std::vector<Operation> ops;
  ops.push_back(Filter("RecursiveGaussianBlur", [](VxImage& d, const VxImage& a, const VxImage&) {
    RecursiveGaussianBlur(d, a, 2.0);
  }));
  ops.push_back(Filter("HighPassFrom", [](VxImage& d, const VxImage& a, const VxImage&) {
    d.HighPassFrom(a, 2.0f);
  }));
  {
    Operation op = Filter("HighPassFilterPs", [](VxImage& d, const VxImage& a, const VxImage&) {
      d.HighPassFilterPs(a, 2.0f, 4);
    });
    // Its own source as destination is refused; any other overlap is read from a copy.
    op.overrides = {{"destination is a", Outcome::kRefused}};
    ops.push_back(op);
  }
  return ops;
}

// Each test hands one whole table to CheckContract, so any failure is reported under that group's
// name.
TEST(OperandContract, Arithmetic) { contract::CheckContract(Arithmetic()); }
TEST(OperandContract, ToneCurves) { contract::CheckContract(Tone()); }
TEST(OperandContract, BlursAndResizing) { contract::CheckContract(Blurs()); }
TEST(OperandContract, Colour) { contract::CheckContract(Colour()); }
TEST(OperandContract, Geometry) { contract::CheckContract(Geometry()); }
TEST(OperandContract, NeighbourhoodFilters) { contract::CheckContract(Filters()); }
TEST(OperandContract, RecursiveAndHighPass) { contract::CheckContract(HighPass()); }

}  // namespace
