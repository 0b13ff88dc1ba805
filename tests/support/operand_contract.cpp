/*
 * Puts each Operation of a table through named misuse scenarios and checks what the call does in
 * each. Misuses builds the scenarios from the operation's operand rules: a conforming call,
 * resized or empty operands, negative widths, and destinations that share memory with an operand.
 * Each comes with an expected outcome, which op.overrides can replace by name. CheckMisuse builds
 * the scenario's Scene and snapshots every parent pixel. It then runs the call on fresh copies to
 * get an out-of-place result, and again on the scene. A refused call must change nothing. A served
 * call may change only the destination's rectangle, and must match the out-of-place result bit for
 * bit.
 */
#include "tests/support/operand_contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <vector>

namespace contract {
namespace {

// Distinct values in [0.05, 0.95): a pixel read from the wrong place, or written twice,
// shows. Every parent gets its own seed.
float ValueAt(uint32_t seed, int p, int x, int y) {
  // Mixes seed, plane and position into one 32-bit word.
  uint32_t h = seed * 0x9E3779B1u ^ uint32_t(p) * 0x85EBCA77u ^ uint32_t(x) * 0xC2B2AE3Du ^
               uint32_t(y) * 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // The top 24 bits give a fraction in [0, 1), scaled into [0.05, 0.95). A zero word gives exactly
  // 0.05.
  return 0.05f + 0.9f * float(h >> 8) / float(1u << 24);
}

// Compares representations, so NaN matches the same NaN, while 0 and -0 differ.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

float* Pixel(const VxImage& img, int p, int x, int y) {
  // Steps are in bytes and samples are 4-byte floats. A step of 64 bytes is 16 floats, so pixel
  // (3, 2) sits at data[p] + 35.
  return img.data[p] + std::ptrdiff_t(y) * (img.steps[p] / 4) + x;
}

// The images of one call: parents that own every pixel, views into them, and the three
// operands, each a parent or a view.
class Scene {
 public:
  VxImage& Parent(ImageSize size, int32_t planes) {
    // Each image lives on the heap behind a unique_ptr, so references already handed out stay
    // valid as more are added.
    parents_.push_back(std::make_unique<VxImage>(size, planes));
    VxImage& img = *parents_.back();
    // The nth parent gets seed n * 7919, so no two parents share values.
    const uint32_t seed = uint32_t(parents_.size()) * 7919u;
    for (int p = 0; p < img.planes; ++p)
      for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) *Pixel(img, p, x, y) = ValueAt(seed, p, x, y);
    return img;
  }
  VxImage& Keep(VxImage view) {
    views_.push_back(std::make_unique<VxImage>(std::move(view)));
    return *views_.back();
  }
  VxImage& Empty() { return Keep(VxImage()); }
  // The first n planes of a view or parent, as a view.
  VxImage& FirstPlanes(const VxImage& img, int32_t n) {
    // With the full plane count, the image itself is returned, not a view.
    if (n == img.planes) return const_cast<VxImage&>(img);
    if (n == 1) return Keep(img.GetPlane(0));
    // A full-size view from (0, 0) with its plane count lowered to n.
    VxImage& v = Keep(img.GetInnerRoi(0, 0));
    v.planes = n;
    return v;
  }

  // Every parent pixel, in order.
  std::vector<float> Snapshot() const {
    std::vector<float> all;
    // The order is parent, plane, row, column, the same order Changed walks, so index i lines up
    // with `before`.
    for (const auto& img : parents_)
      for (int p = 0; p < img->planes; ++p)
        for (int y = 0; y < img->height; ++y)
          for (int x = 0; x < img->width; ++x) all.push_back(*Pixel(*img, p, x, y));
    return all;
  }

  // Compares every parent pixel with `before`, skipping those inside the destination's
  // rectangle when `skipDestination`; describes the first difference.
  std::string Changed(const std::vector<float>& before, const VxImage* dst,
                      bool skipDestination) const {
    // Holds the address of every destination pixel, sorted for binary search. Because the test is
    // by address, it works whether the destination is a parent or a view into any parent.
    std::vector<const float*> inside;
    if (skipDestination && dst->planes > 0 && dst->width > 0 && dst->height > 0)
      for (int p = 0; p < dst->planes; ++p)
        for (int y = 0; y < dst->height; ++y)
          for (int x = 0; x < dst->width; ++x) inside.push_back(Pixel(*dst, p, x, y));
    std::sort(inside.begin(), inside.end());
    size_t i = 0;
    for (size_t k = 0; k < parents_.size(); ++k) {
      const VxImage& img = *parents_[k];
      for (int p = 0; p < img.planes; ++p)
        for (int y = 0; y < img.height; ++y)
          for (int x = 0; x < img.width; ++x, ++i) {
            const float* at = Pixel(img, p, x, y);
            if (std::binary_search(inside.begin(), inside.end(), at)) continue;
            if (!SameBits(*at, before[i])) {
              std::ostringstream s;
              s << "parent " << k << " plane " << p << " pixel (" << x << ", " << y
                << ") changed from " << before[i] << " to " << *at;
              return s.str();
            }
          }
    }
    // An empty string means no parent pixel changed.
    return "";
  }

  // Set by the builders to images held in parents_ or views_.
  VxImage* dst = nullptr;
  const VxImage* a = nullptr;
  const VxImage* b = nullptr;

 private:
  std::deque<std::unique_ptr<VxImage>> parents_;
  std::deque<std::unique_ptr<VxImage>> views_;
};

// A fresh owned copy of an image's pixels (an empty image for an empty one).
std::unique_ptr<VxImage> Copy(const VxImage& img) {
  auto copy = std::make_unique<VxImage>();
  if (img.planes == 0) return copy;
  // The copy is a standalone image of the same size and planes, filled plane by plane, each read
  // with its own step.
  copy->Create(img.width, img.height, img.planes);
  for (int p = 0; p < img.planes; ++p)
    CopyPlane32f(img.data[p], img.steps[p], copy->data[p], copy->steps[p], img.Size());
  return copy;
}

// The same for an operand read with a frame: the frame around it is copied too, into an
// owned parent, and the copy is a view of that parent as the operand is of its own.
struct FramedCopy {
  std::unique_ptr<VxImage> parent;
  std::unique_ptr<VxImage> view;
};

FramedCopy CopyWithFrame(const VxImage& img, int margin) {
  FramedCopy c;
  // Moves the source back by margin rows and columns and copies the whole framed area. A 10 x 6
  // view with margin 8 gives a 26 x 22 parent. The memory around the view must exist, as
  // MakeOperand provides.
  c.parent = std::make_unique<VxImage>(img.width + 2 * margin, img.height + 2 * margin, img.planes);
  for (int p = 0; p < img.planes; ++p)
    CopyPlane32f(img.data[p] - std::ptrdiff_t(margin) * (img.steps[p] / 4) - margin, img.steps[p],
                 c.parent->data[p], c.parent->steps[p], c.parent->Size());
  c.view = std::make_unique<VxImage>(c.parent->GetRoi(margin, margin, img.width, img.height));
  return c;
}

bool HasArea(const VxImage& img) { return img.planes > 0 && img.width > 0 && img.height > 0; }

// What a call did: refused (with its status), threw something else, or returned.
struct Call {
  enum Kind { kReturned, kRefused, kOther } kind = kReturned;
  IppStatus status = 0;
  std::string what;
};

template <class Fn>
Call Attempt(Fn&& fn) {
  // An IppStatus thrown by value becomes a refusal with that status. Any other exception becomes
  // kOther with a description.
  Call c;
  try {
    fn();
  } catch (IppStatus st) {
    c.kind = Call::kRefused;
    c.status = st;
  } catch (const std::exception& e) {
    c.kind = Call::kOther;
    c.what = e.what();
  } catch (...) {
    c.kind = Call::kOther;
    c.what = "an exception that is not IppStatus";
  }
  return c;
}

// ---------------------------------------------------------------- misuses

struct Shape {
  ImageSize size;
  int32_t planes;
};

Shape DstShape(const Operation& op) { return {op.size, op.dstPlanes}; }

Shape OperandShape(const Operation& op, const OperandRule& r) {
  // A negative width in the rule means the operand takes the operation's size.
  return {r.size.width >= 0 ? r.size : op.size, r.planes};
}

// Room left around the views of one parent, more than any frame a table reads.
constexpr int kMargin = 8;

// A scenario: its name, which overrides match exactly, the outcome expected, and the builder that
// fills a Scene.
struct Misuse {
  std::string name;
  Outcome expect;
  std::function<void(Scene&)> build;
};

// An operand as a conforming call passes it: its own parent, or, when it is read with a
// frame, a view with kMargin pixels of its parent around it.
const VxImage& MakeOperand(Scene& s, Shape shape, const OperandRule& r) {
  // With no planes, the operand is an empty image. Without a frame, it is its own parent. With a
  // frame, it is a view with kMargin pixels of parent on every side.
  if (shape.planes == 0) return s.Empty();
  if (!r.frame) return s.Parent(shape.size, shape.planes);
  VxImage& p = s.Parent({shape.size.width + 2 * kMargin, shape.size.height + 2 * kMargin},
                        shape.planes);
  return s.Keep(p.GetRoi(kMargin, kMargin, shape.size.width, shape.size.height));
}

void BuildDefault(Scene& s, const Operation& op) {
  const Shape d = DstShape(op);
  // Every scenario starts here and then replaces pieces. Images it made stay in the scene, and
  // their pixels are checked too.
  s.dst = &s.Parent(d.size, d.planes);
  s.a = &MakeOperand(s, OperandShape(op, op.a), op.a);
  s.b = &MakeOperand(s, OperandShape(op, op.b), op.b);
}

// Sets operand `role` (0: a, 1: b) of the scene.
void SetOperand(Scene& s, int role, const VxImage& img) { (role == 0 ? s.a : s.b) = &img; }

// A destination and an operand as views of one parent, at the given offsets.
void SharedParent(Scene& s, const Operation& op, int role, int dx, int dy, int ox, int oy) {
  // dx and dy place the destination view, and ox and oy place the operand view, inside one parent
  // with kMargin all round. A 10 x 6 destination and operand with dy = 1 give a 26 x 23 parent,
  // with the destination starting one row below the operand and sharing five rows with it.
  BuildDefault(s, op);
  const Shape d = DstShape(op);
  const Shape x = OperandShape(op, role == 0 ? op.a : op.b);
  const int w = std::max(d.size.width + dx, x.size.width + ox) + 2 * kMargin;
  const int h = std::max(d.size.height + dy, x.size.height + oy) + 2 * kMargin;
  // The parent has the larger plane count; FirstPlanes then trims each view to its own count.
  VxImage& p = s.Parent({w, h}, std::max(d.planes, x.planes));
  VxImage& dv = s.Keep(p.GetRoi(kMargin + dx, kMargin + dy, d.size.width, d.size.height));
  VxImage& xv = s.Keep(p.GetRoi(kMargin + ox, kMargin + oy, x.size.width, x.size.height));
  s.dst = &s.FirstPlanes(dv, d.planes);
  SetOperand(s, role, s.FirstPlanes(xv, x.planes));
}

void AddOperandMisuses(std::vector<Misuse>& out, const Operation& op, int role) {
  const OperandRule& r = role == 0 ? op.a : op.b;
  // An operand with no planes is not used by the call, so it has no misuses.
  if (r.planes == 0) return;
  const std::string n = role == 0 ? "a" : "b";
  const Shape x = OperandShape(op, r);
  const Shape d = DstShape(op);
  // Overlapping cases are expected refused when the rule demands separate memory, and served
  // otherwise.
  const Outcome sharing = r.apart ? Outcome::kRefused : Outcome::kServed;

  // Returns a builder for an operand resized by dw and dh with the given plane count. op is
  // captured by reference, so the builders are valid only while op lives.
  auto resized = [&op, role, x, r](int dw, int dh, int32_t planes) {
    return [&op, role, x, r, dw, dh, planes](Scene& s) {
      BuildDefault(s, op);
      SetOperand(s, role, MakeOperand(s, {{x.size.width + dw, x.size.height + dh}, planes}, r));
    };
  };
  out.push_back({n + " one column narrower", Outcome::kRefused, resized(-1, 0, x.planes)});
  out.push_back({n + " one row shorter", Outcome::kRefused, resized(0, -1, x.planes)});
  // A larger operand is refused only when the rule demands an exact size.
  out.push_back({n + " larger", r.exactSize ? Outcome::kRefused : Outcome::kServed,
                 resized(3, 2, x.planes)});
  if (x.planes > 1)
    out.push_back({n + " with a plane fewer",
                   r.fixedPlanes ? Outcome::kRefused : Outcome::kServed,
                   resized(0, 0, x.planes - 1)});
  out.push_back({n + " empty", r.emptyServed ? Outcome::kServed : Outcome::kRefused,
                 [&op, role](Scene& s) {
                   BuildDefault(s, op);
                   SetOperand(s, role, s.Empty());
                 }});
  out.push_back({n + " of negative width", Outcome::kRefused, [&op, role, x](Scene& s) {
                   BuildDefault(s, op);
                   VxImage& p = s.Parent(x.size, x.planes);
                   // A view of width -2 taken from an owned parent.
                   SetOperand(s, role, s.Keep(p.GetRoi(0, 0, -2, x.size.height)));
                 }});
  if (r.frame)
    out.push_back({n + " owned, read with a frame", Outcome::kRefused, [&op, role, x](Scene& s) {
                     BuildDefault(s, op);
                     SetOperand(s, role, s.Parent(x.size, x.planes));
                   }});
  // Offered only when the shapes match, so that the single image can fill both roles.
  if (d.planes == x.planes && d.size.width == x.size.width && d.size.height == x.size.height)
    out.push_back({"destination is " + n,
                   r.apart ? Outcome::kRefused
                           : (r.aliasServed ? Outcome::kServed : Outcome::kEither),
                   [&op, role, r, x](Scene& s) {
                     BuildDefault(s, op);
                     // Framed like a conforming operand, so a frame is in memory.
                     VxImage& img = const_cast<VxImage&>(MakeOperand(s, x, r));
                     s.dst = &img;
                     SetOperand(s, role, img);
                   }});
  out.push_back({n + " one row above the destination", sharing, [&op, role](Scene& s) {
                   SharedParent(s, op, role, 0, 1, 0, 0);
                 }});
  out.push_back({n + " one row below the destination", sharing, [&op, role](Scene& s) {
                   SharedParent(s, op, role, 0, 0, 0, 1);
                 }});
  out.push_back({n + " one column left of the destination", sharing, [&op, role](Scene& s) {
                   SharedParent(s, op, role, 1, 0, 0, 0);
                 }});
  out.push_back({n + " one column right of the destination", sharing, [&op, role](Scene& s) {
                   SharedParent(s, op, role, 0, 0, 1, 0);
                 }});
  // The operand starts exactly one destination width to the right, adjacent with no overlap, so
  // this case is always expected served.
  out.push_back({n + " beside the destination", Outcome::kServed, [&op, role, d](Scene& s) {
                   SharedParent(s, op, role, 0, 0, d.size.width, 0);
                 }});
  out.push_back({"destination inside " + n,
                 r.exactSize ? Outcome::kRefused : sharing, [&op, role, d, x, r](Scene& s) {
                   BuildDefault(s, op);
                   // One pixel larger than both shapes each way, so the destination view at (1, 1)
                   // fits inside. The operand is then larger than its rule size, which is why an
                   // exact-size rule expects a refusal.
                   const Shape big{{std::max(x.size.width, d.size.width) + 1,
                                    std::max(x.size.height, d.size.height) + 1},
                                   std::max(x.planes, d.planes)};
                   VxImage& p = const_cast<VxImage&>(MakeOperand(s, big, r));
                   s.dst = &s.FirstPlanes(s.Keep(p.GetRoi(1, 1, d.size.width, d.size.height)),
                                          d.planes);
                   SetOperand(s, role, s.FirstPlanes(p, x.planes));
                 }});
  // The operand is plane 1 of the destination's parent: the same rows, but a different plane.
  if (d.planes >= 2 && x.planes == 1 && !r.frame)
    out.push_back({n + " is another plane of the destination", sharing,
                   [&op, role, d](Scene& s) {
                     BuildDefault(s, op);
                     VxImage& p = s.Parent(d.size, d.planes);
                     s.dst = &p;
                     SetOperand(s, role, s.Keep(p.GetPlane(1)));
                   }});
  if (d.planes == 1 && x.planes >= 2 && d.size.width == x.size.width &&
      d.size.height == x.size.height)
    out.push_back({"destination is another plane of " + n, sharing,
                   [&op, role, x, r](Scene& s) {
                     BuildDefault(s, op);
                     VxImage& p = const_cast<VxImage&>(MakeOperand(s, x, r));
                     s.dst = &s.Keep(p.GetPlane(1));
                     SetOperand(s, role, p);
                   }});
}

std::vector<Misuse> Misuses(const Operation& op) {
  std::vector<Misuse> out;
  const Shape d = DstShape(op);
  // Five destination cases come first, then a's misuses, then b's.
  out.push_back({"conforming", Outcome::kServed, [&op](Scene& s) { BuildDefault(s, op); }});
  out.push_back({"empty destination", op.emptyDstServed ? Outcome::kServed : Outcome::kRefused,
                 [&op](Scene& s) {
                   BuildDefault(s, op);
                   s.dst = &s.Empty();
                 }});
  out.push_back({"destination a view at column 1", Outcome::kServed, [&op, d](Scene& s) {
                   BuildDefault(s, op);
                   VxImage& p = s.Parent({d.size.width + 8, d.size.height + 4}, d.planes);
                   s.dst = &s.Keep(p.GetRoi(1, 1, d.size.width, d.size.height));
                 }});
  out.push_back({"destination of negative width", Outcome::kRefused, [&op, d](Scene& s) {
                   BuildDefault(s, op);
                   VxImage& p = s.Parent(d.size, d.planes);
                   s.dst = &s.Keep(p.GetRoi(0, 0, -3, d.size.height));
                 }});
  // Width 0 may be either refused or served.
  out.push_back({"destination of width 0", Outcome::kEither, [&op, d](Scene& s) {
                   BuildDefault(s, op);
                   VxImage& p = s.Parent(d.size, d.planes);
                   s.dst = &s.Keep(p.GetRoi(0, 0, 0, d.size.height));
                 }});
  AddOperandMisuses(out, op, 0);
  AddOperandMisuses(out, op, 1);
  for (Misuse& m : out) {
    // An override replaces the expected outcome only on an exact name match.
    auto it = op.overrides.find(m.name);
    if (it != op.overrides.end()) m.expect = it->second;
  }
  return out;
}

const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::kRefused:
      return "refused";
    case Outcome::kServed:
      return "served";
    // Covers kEither.
    default:
      return "refused or served";
  }
}

// One misuse: builds its scene, makes the call on copies and on the scene, and checks.
void CheckMisuse(const Operation& op, const Misuse& m) {
  SCOPED_TRACE(op.name + " / " + m.name + " (expected " + OutcomeName(m.expect) + ")");
  Scene s;
  m.build(s);
  const std::vector<float> before = s.Snapshot();
  // Kept for the checks after the call: whether the shape changed, and whether a refused call
  // allocated an empty destination.
  const bool dstWasEmpty = s.dst->IsEmpty();
  const ImageSize dstSize = s.dst->Size();
  const int32_t dstPlanes = s.dst->planes;

  // The out-of-place result: the same call on fresh copies. A destination without area
  // has nothing to receive.
  const bool degenerate = (s.dst->planes > 0 && !HasArea(*s.dst)) ||
                          (s.a->planes > 0 && (s.a->width < 0 || s.a->height < 0)) ||
                          (s.b->planes > 0 && (s.b->width < 0 || s.b->height < 0));
  std::unique_ptr<VxImage> ref;
  Call refCall;
  // No out-of-place result is made for a degenerate scene; its checks need none.
  if (!degenerate) {
    ref = Copy(*s.dst);
    // A view read with a frame is copied with its frame, which the scene always provides.
    auto framed = [](const VxImage& img, const OperandRule& r) {
      // Only views are copied with their frame. An owned or wrapped operand, as in the
      // owned-read-with-a-frame case, is copied plainly.
      return r.frame && img.planes > 0 && img.storage != Owned && img.storage != Wrapped;
    };
    FramedCopy fa, fb;
    std::unique_ptr<VxImage> a, b;
    if (framed(*s.a, op.a))
      fa = CopyWithFrame(*s.a, kMargin);
    else
      a = Copy(*s.a);
    if (framed(*s.b, op.b))
      fb = CopyWithFrame(*s.b, kMargin);
    else
      b = Copy(*s.b);
    // ref is a separate copy of the destination, so the reference call never writes into the
    // scene.
    refCall = Attempt([&] { op.run(*ref, fa.view ? *fa.view : *a, fb.view ? *fb.view : *b); });
  }

  const Call call = Attempt([&] { op.run(*s.dst, *s.a, *s.b); });
  // Anything thrown other than an IppStatus fails the scenario at once.
  if (call.kind == Call::kOther) {
    ADD_FAILURE() << "threw " << call.what << " instead of IppStatus or a result";
    return;
  }
  if (call.kind == Call::kRefused) {
    EXPECT_NE(m.expect, Outcome::kServed) << "refused with status " << call.status;
    // A refusal must leave every parent pixel as it was, the destination's included.
    const std::string changed = s.Changed(before, s.dst, false);
    EXPECT_EQ(changed, "") << "a refused call changed pixels";
    EXPECT_EQ(s.dst->IsEmpty(), dstWasEmpty) << "a refused call allocated the destination";
    return;
  }
  EXPECT_NE(m.expect, Outcome::kRefused) << "was served";
  // Nothing outside the destination's rectangle may change, served or not.
  const std::string outside = s.Changed(before, s.dst, true);
  EXPECT_EQ(outside, "") << "a pixel outside the destination changed";
  if (degenerate) {
    // A destination without area must not be written at all.
    EXPECT_EQ(s.Changed(before, s.dst, false), "") << "a destination without area was written";
    return;
  }
  // The scene call succeeded while its copies refused, so there is no result to compare.
  if (refCall.kind != Call::kReturned) {
    ADD_FAILURE() << "served a call that its copies refuse";
    return;
  }
  // An empty destination may be created by the call; a non-empty one must keep its shape.
  if (!dstWasEmpty) {
    EXPECT_TRUE(s.dst->planes == dstPlanes && s.dst->width == dstSize.width &&
                s.dst->height == dstSize.height)
        << "the destination changed its shape";
  }
  ASSERT_TRUE(s.dst->planes == ref->planes && s.dst->width == ref->width &&
              s.dst->height == ref->height)
      << "shape " << s.dst->planes << " x " << s.dst->width << " x " << s.dst->height
      << ", out of place " << ref->planes << " x " << ref->width << " x " << ref->height;
  for (int p = 0; p < ref->planes; ++p)
    for (int y = 0; y < ref->height; ++y)
      for (int x = 0; x < ref->width; ++x) {
        // Compared bitwise; only the first differing pixel is reported.
        const float got = *Pixel(*s.dst, p, x, y), want = *Pixel(*ref, p, x, y);
        if (!SameBits(got, want)) {
          ADD_FAILURE() << "plane " << p << " pixel (" << x << ", " << y << ") is " << got
                        << ", out of place " << want;
          return;
        }
      }
}

}  // namespace

std::vector<std::string> MisuseNames(const Operation& op) {
  std::vector<std::string> names;
  for (const Misuse& m : Misuses(op)) names.push_back(m.name);
  return names;
}

// Each override must name an existing misuse, or a misspelt name would quietly leave its
// expectation unchanged. Returns the number of misuses checked.
int CheckContract(const Operation& op) {
  for (const auto& o : op.overrides) {
    const auto names = MisuseNames(op);
    EXPECT_NE(std::find(names.begin(), names.end(), o.first), names.end())
        << op.name << ": no misuse named \"" << o.first << "\"";
  }
  const std::vector<Misuse> misuses = Misuses(op);
  for (const Misuse& m : misuses) CheckMisuse(op, m);
  return int(misuses.size());
}

void CheckContract(const std::vector<Operation>& table) {
  // Checks every operation in the table in turn.
  for (const Operation& op : table) CheckContract(op);
}

}  // namespace contract
