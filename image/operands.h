// The contract between every VxImage operation (and the engine's operations on images) and
// its operands. Each operation settles it once per call, before anything is allocated or
// written; a call is then either served correctly or refused, never read or written out of
// bounds and never answered wrongly.
//
//  1. Sizes. An operand the operation reads over a region (as a rule the destination's
//     size) must cover it; a larger one is read only where needed. An operand of negative
//     width or height is degenerate. Both are refused with IppStatus kStsSizeErr.
//  2. Planes. Loops over the planes both images have stay so. An operation that reads a
//     fixed number of planes refuses an operand with fewer (kStsSizeErr). A destination
//     plane that no source plane is written into is left untouched by every later pass.
//  3. Empty operands. An empty source or right operand into a destination with planes is
//     refused (kStsSizeErr), unless the operation defines that case (its declaration says).
//  4. Overlap. The same plane at the same address and step, plane i with plane i, works
//     wherever the operation says it may be its own source. Any other shared pixel (a view
//     a row below, shifted views of one parent, a plane view or a rectangle of the source)
//     is served from a copy of the source, so the result is the out-of-place result; an
//     operation whose declaration says the images must be apart refuses instead
//     (kStsBadArgErr). Shared pixels are found row by row: views side by side in one
//     parent, or interleaved rows, are apart.
//  5. Writes stay inside the destination's rectangle. The row kernels store whole aligned
//     groups of four floats with one stride for every plane; a plane that cannot take that
//     (a view whose rows do not start on 16 bytes, or whose width leaves the last group
//     outside it) goes through an owned copy, which gives the same bits.
//  6. Frames. A path that reads pixels around the region (a border "in memory") refuses an
//     owned or wrapped source, which has no pixels before its first (kStsSizeErr). For views
//     the frame stays the caller's duty.
//  7. Sizes, radii, margins and counts whose arithmetic leaves int are refused
//     (kStsSizeErr, or the kit's mask or kernel size status where an operation names it).
//  8. Allocation (Create, CreateLike, InitBand) is for an empty image: one with planes is
//     refused (kStsBadArgErr), which would otherwise lose them.
//
// Every refusal throws IppStatus by value; the images, and the parents of views, are then
// exactly as they were.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/vx_image.h"

namespace operands {

[[noreturn]] inline void Refuse(IppStatus code) { throw code; }

// A kit error status, thrown as it is (a warning has written its result); the kit running
// out of scratch is a memory failure like every other.
inline void ThrowIfFailed(IppStatus st) {
  if (st == kStsMemAllocErr) throw NO_MEMORY_ERROR{};
  if (st < kStsNoErr) throw st;
}

// An int from 64-bit size arithmetic, or a refusal when it does not fit.
inline int32_t CheckedInt(int64_t v, IppStatus code = kStsSizeErr) {
  if (v < INT32_MIN || v > INT32_MAX) Refuse(code);
  return int32_t(v);
}

// ---------------------------------------------------------------- sizes and planes

inline bool Degenerate(const VxImage& img) {
  return img.planes > 0 && (img.width < 0 || img.height < 0);
}

// Refuses an image of negative width or height.
inline void RequireShape(const VxImage& img) {
  if (Degenerate(img)) Refuse(kStsSizeErr);
}

// True when an image has no pixel to write.
inline bool NothingToWrite(const VxImage& img) {
  return img.planes == 0 || img.width <= 0 || img.height <= 0;
}

// What an operation reads of an operand: its first `planes` planes over `size`.
inline void RequireCovers(const VxImage& operand, int32_t planes, ImageSize size) {
  RequireShape(operand);
  if (operand.planes < planes || operand.width < size.width || operand.height < size.height)
    Refuse(kStsSizeErr);
}

// An empty operand may not stand for a source of an image that has planes.
inline void RequireNotEmpty(const VxImage& operand) {
  if (operand.IsEmpty()) Refuse(kStsSizeErr);
}

// A destination and the size and plane count it has, or will have after the
// empty-destination rule gives it `size` and `planes`.
struct Shape {
  ImageSize size;
  int32_t planes;
};

inline Shape ShapeAfter(const VxImage& dst, ImageSize size, int32_t planes) {
  RequireShape(dst);
  return dst.IsEmpty() ? Shape{size, planes} : Shape{dst.Size(), dst.planes};
}

// The usual pair: src read plane for plane over dst's size, an empty dst allocated like src.
// Returns the number of planes the loop runs over (the planes both will have). An empty
// src is refused when dst has planes; with both empty there is nothing to do (0).
inline int32_t RequireSourceFor(const VxImage& dst, const VxImage& src) {
  RequireShape(dst);
  RequireShape(src);
  if (src.IsEmpty()) {
    if (!dst.IsEmpty()) Refuse(kStsSizeErr);
    return 0;
  }
  if (dst.IsEmpty()) return src.planes;
  const int32_t n = dst.planes < src.planes ? dst.planes : src.planes;
  RequireCovers(src, n, dst.Size());
  return n;
}

// For loops over every plane of dst (src's planes when dst is empty and takes src's
// shape), each read from the same plane of src over dst's size. Returns that shape.
inline Shape RequireSourceForEveryPlane(const VxImage& dst, const VxImage& src) {
  const Shape out = ShapeAfter(dst, src.Size(), src.planes);
  RequireCovers(src, out.planes, out.size);
  return out;
}

// The first n planes of img as a band view (shares img's pixels and steps), so that passes
// after the first run over the planes that were written and leave the rest untouched.
inline VxImage LeadingPlanes(const VxImage& img, int32_t n) {
  VxImage view = img.GetInnerRoi(0, 0);
  if (n < view.planes) view.planes = n;
  return view;
}

// The same where img itself serves when it has no more than n planes (the usual case costs
// no view): otherwise the band view, which `view` holds for the caller.
inline VxImage& LeadingPlanes(VxImage& img, int32_t n, VxImage& view) {
  if (n >= img.planes) return img;
  view = LeadingPlanes(img, n);
  return view;
}

// For an operation whose passes run over an operand's own size (temporaries made like it,
// a kernel over its rows): the operand must have exactly `size`, and at least `planes`
// planes; a larger one is refused as well as a smaller (kStsSizeErr).
inline void RequireSize(const VxImage& operand, int32_t planes, ImageSize size) {
  RequireCovers(operand, planes, size);
  if (operand.width != size.width || operand.height != size.height) Refuse(kStsSizeErr);
}

// A record or table the operation reads through a pointer (kStsNullPtrErr).
inline void RequireNotNull(const void* p) {
  if (p == nullptr) Refuse(kStsNullPtrErr);
}

// ---------------------------------------------------------------- overlap

// The rows of one plane over a region widened by a frame, as byte intervals: row y covers
// [first + y*step, first + y*step + length). A negative step is turned round so that the
// rows run upwards from first.
struct PlaneRows {
  uintptr_t first;
  int64_t step;
  int64_t rows;
  int64_t length;
};

inline PlaneRows RowsOf(const float* base, int32_t step, ImageSize size, int before = 0,
                        int after = 0) {
  const int64_t rows = int64_t(size.height) + before + after;
  const int64_t cols = int64_t(size.width) + before + after;
  PlaneRows r{reinterpret_cast<uintptr_t>(base) -
                  uintptr_t(int64_t(before) * step + int64_t(before) * 4),
              step, rows, cols * int64_t(sizeof(float))};
  if (size.width < 1 || size.height < 1) r.rows = 0;
  if (r.rows < 2) r.step = 0;
  if (r.step < 0) {
    r.first += uintptr_t(r.step * (r.rows - 1));
    r.step = -r.step;
  }
  return r;
}

// True when some row of a and some row of b have a byte in common; with float-aligned planes
// and steps that is exactly a pixel of both. The whole spans are compared first, so planes
// that lie apart cost one test; planes whose spans meet take one division per row of the
// shorter one, never a pixel loop.
inline bool RowsMeet(const PlaneRows& a, const PlaneRows& b) {
  if (a.rows == 0 || b.rows == 0) return false;
  const uintptr_t aEnd = a.first + uintptr_t(a.step * (a.rows - 1) + a.length);
  const uintptr_t bEnd = b.first + uintptr_t(b.step * (b.rows - 1) + b.length);
  if (!(a.first < bEnd && b.first < aEnd)) return false;
  if (a.rows > b.rows) return RowsMeet(b, a);
  const int64_t d = int64_t(b.first - a.first);
  for (int64_t y = 0; y < a.rows; ++y) {
    // Row y2 of b meets row y of a when y2*b.step lies in the open interval (lo, hi).
    const int64_t lo = y * a.step - b.length - d;
    const int64_t hi = y * a.step + a.length - d;
    int64_t y2 = 0;
    if (lo >= 0) {
      if (b.step == 0) continue;
      y2 = lo / b.step + 1;
    }
    if (y2 < b.rows && y2 * b.step < hi) return true;
  }
  return false;
}

// How the pixels an operation reads lie against the ones it writes.
enum class Sharing {
  kApart,       // no pixel in common
  kSamePlanes,  // only plane i with plane i, at the same address and step
  kTangled,     // anything else: shifted views, one plane inside another, planes swapped
};

// The first srcPlanes planes of src, read over `read` widened by the frame, against the
// first dstPlanes planes of dst over dst's size.
inline Sharing SharingOf(const VxImage& src, int32_t srcPlanes, ImageSize read,
                         const VxImage& dst, int32_t dstPlanes, int before = 0, int after = 0) {
  Sharing sharing = Sharing::kApart;
  for (int32_t i = 0; i < dstPlanes; ++i) {
    const PlaneRows w = RowsOf(dst.data[i], dst.steps[i], dst.Size());
    for (int32_t j = 0; j < srcPlanes; ++j) {
      if (!RowsMeet(RowsOf(src.data[j], src.steps[j], read, before, after), w)) continue;
      if (i != j || src.data[j] != dst.data[i] || src.steps[j] != dst.steps[i])
        return Sharing::kTangled;
      sharing = Sharing::kSamePlanes;
    }
  }
  return sharing;
}

// True when a pixel of any plane of a is also a pixel of any plane of b.
inline bool SharesPixels(const VxImage& a, const VxImage& b) {
  for (int32_t i = 0; i < a.planes; ++i)
    for (int32_t j = 0; j < b.planes; ++j)
      if (RowsMeet(RowsOf(a.data[i], a.steps[i], a.Size()), RowsOf(b.data[j], b.steps[j], b.Size())))
        return true;
  return false;
}

// For operations whose operands must lie apart from the destination.
inline void RequireApart(const VxImage& dst, const VxImage& operand) {
  if (SharesPixels(dst, operand)) Refuse(kStsBadArgErr);
}

// The source an operation reads: src itself, or, when src shares pixels with dst in a way
// the operation cannot take, a copy of the pixels it reads (dst's size plus the frame, in
// the first srcPlanes planes). The copy holds the same floats, so the result is the same.
// samePlanesSafe: the operation may read plane i of src where it writes plane i of dst.
class Source {
 public:
  Source(const VxImage& src, int32_t srcPlanes, const VxImage& dst, int32_t dstPlanes,
         bool samePlanesSafe, int before = 0, int after = 0)
      : Source(src, srcPlanes, dst.Size(), dst, dstPlanes, samePlanesSafe, before, after) {}

  // The same over an explicit region `read` of src.
  Source(const VxImage& src, int32_t srcPlanes, ImageSize read, const VxImage& dst,
         int32_t dstPlanes, bool samePlanesSafe, int before = 0, int after = 0)
      : src_(&src) {
    const Sharing sharing = SharingOf(src, srcPlanes, read, dst, dstPlanes, before, after);
    if (sharing == Sharing::kApart || (sharing == Sharing::kSamePlanes && samePlanesSafe)) return;
    copy_.Create(CheckedInt(int64_t(read.width) + before + after),
                 CheckedInt(int64_t(read.height) + before + after), srcPlanes);
    for (int32_t i = 0; i < srcPlanes; ++i) {
      const float* from = src.data[i] - std::ptrdiff_t(before) * (src.steps[i] / 4) - before;
      ThrowIfFailed(CopyPlane32f(from, src.steps[i], copy_.data[i], copy_.steps[i], copy_.Size()));
    }
    view_ = copy_.GetRoi(before, before, read.width, read.height);
    src_ = &view_;
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const VxImage& operator*() const { return *src_; }
  const VxImage* operator->() const { return src_; }
  bool copied() const { return src_ != nullptr && src_ == &view_; }

 private:
  const VxImage* src_;
  VxImage copy_;
  VxImage view_;
};

// ---------------------------------------------------------------- frames

// A path that reads `before` pixels to the left of and above the region and `after` to the
// right and below. An owned or wrapped image has nothing before its first pixel, and its
// pixels past the region must be its own.
inline void RequireFrame(const VxImage& src, ImageSize region, int before, int after) {
  if (before <= 0 && after <= 0) return;
  if (src.storage != Owned && src.storage != Wrapped) return;
  if (before > 0 || int64_t(src.width) < int64_t(region.width) + after ||
      int64_t(src.height) < int64_t(region.height) + after)
    Refuse(kStsSizeErr);
}

// ---------------------------------------------------------------- row kernels

// Floats of every row that an image owns: an owned plane's row padding is its own, a view's
// row ends at its width (the rest is its parent's), as does a wrapped buffer's.
inline int64_t OwnedRowFloats(const VxImage& img) {
  return img.storage == Owned ? int64_t(img.steps[0] / 4) : int64_t(img.width);
}

// True when a row kernel of `width` pixels and `stride` floats may work on the first
// planeCount planes of img in place: every plane at that stride, every row on 16 bytes (the
// aligned stores), and the whole last group of four inside what the row owns.
inline bool RowKernelFits(const VxImage& img, int32_t planeCount, int32_t width, int32_t stride) {
  if (planeCount > img.planes || stride % 4 != 0) return false;
  for (int32_t p = 0; p < planeCount; ++p) {
    if (img.steps[p] != stride * 4) return false;
    if (reinterpret_cast<uintptr_t>(img.data[p]) % 16 != 0) return false;
  }
  return 4 * ((int64_t(width) + 3) / 4) <= OwnedRowFloats(img);
}

}  // namespace operands
