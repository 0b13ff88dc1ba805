// Argument checks shared by the window filters of VxImage (vx_image_filters.cpp,
// vx_image_recursive.cpp): a source must cover the destination before a kit call reads
// it, and a source that shares memory with the destination is read from a copy when
// writing the destination would change pixels still to be read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/vx_image.h"

namespace filter_sources {

// A kit error status, thrown as it is (warnings have written their result); the kit running
// out of scratch is a memory failure like every other.
inline void ThrowIfFailed(IppStatus st) {
  if (st == kStsMemAllocErr) throw NO_MEMORY_ERROR{};
  if (st < kStsNoErr) throw st;
}

// True when dst has no pixel to write.
inline bool NothingToWrite(const VxImage& dst) {
  return dst.planes == 0 || dst.width <= 0 || dst.height <= 0;
}

// src is read over dst's size in its first srcPlanes planes, and dst is written in its first
// dstPlanes planes: anything less would take the kit outside a plane.
inline void RequireCovers(const VxImage& src, int32_t srcPlanes, const VxImage& dst,
                          int32_t dstPlanes) {
  if (src.planes < srcPlanes || dst.planes < dstPlanes || src.width < dst.width ||
      src.height < dst.height)
    throw IppStatus(kStsSizeErr);
}

// How the pixels a filter reads lie against the ones it writes.
enum class Sharing {
  kApart,       // no byte in common
  kSamePlanes,  // only plane i with plane i, at the same address and step
  kTangled,     // anything else: shifted views, one plane inside another
};

// Byte range of a plane's rows over `size`, widened by `before` pixels to the left and
// above and `after` to the right and below.
struct ByteSpan {
  intptr_t lo, hi;
};

inline ByteSpan SpanOf(const float* base, int32_t step, ImageSize size, int before, int after) {
  const intptr_t at = reinterpret_cast<intptr_t>(base);
  const int64_t first = -int64_t(before) * step - int64_t(before) * 4;
  const int64_t last =
      (int64_t(size.height) - 1 + after) * step + (int64_t(size.width) + after) * 4;
  return ByteSpan{at + intptr_t(first), at + intptr_t(last)};
}

// The first srcPlanes planes of src, read over `read` plus the frame, against the first
// dstPlanes planes of dst.
inline Sharing SharingOf(const VxImage& src, int32_t srcPlanes, ImageSize read,
                         const VxImage& dst, int32_t dstPlanes, int before, int after) {
  Sharing sharing = Sharing::kApart;
  for (int32_t i = 0; i < dstPlanes; ++i) {
    const ByteSpan w = SpanOf(dst.data[i], dst.steps[i], dst.Size(), 0, 0);
    for (int32_t j = 0; j < srcPlanes; ++j) {
      const ByteSpan r = SpanOf(src.data[j], src.steps[j], read, before, after);
      if (r.hi <= w.lo || w.hi <= r.lo) continue;
      if (i != j || src.data[j] != dst.data[i] || src.steps[j] != dst.steps[i])
        return Sharing::kTangled;
      sharing = Sharing::kSamePlanes;
    }
  }
  return sharing;
}

// The source a filter reads: src itself, or, when src shares memory with dst in a way the
// filter cannot take, a copy of the pixels it reads (dst's size plus the frame, in the
// first srcPlanes planes). The copy's pixels are the same floats, so the result is too.
class ReadSource {
 public:
  ReadSource(const VxImage& src, int32_t srcPlanes, const VxImage& dst, int32_t dstPlanes,
             bool samePlanesSafe, int before = 0, int after = 0)
      : src_(&src) {
    const Sharing sharing = SharingOf(src, srcPlanes, dst.Size(), dst, dstPlanes, before, after);
    if (sharing == Sharing::kApart || (sharing == Sharing::kSamePlanes && samePlanesSafe)) return;
    copy_.Create(dst.width + before + after, dst.height + before + after, srcPlanes);
    for (int32_t i = 0; i < srcPlanes; ++i) {
      const float* from = src.data[i] - std::ptrdiff_t(before) * (src.steps[i] / 4) - before;
      ThrowIfFailed(CopyPlane32f(from, src.steps[i], copy_.data[i], copy_.steps[i], copy_.Size()));
    }
    view_ = copy_.GetRoi(before, before, dst.width, dst.height);
    src_ = &view_;
  }
  ReadSource(const ReadSource&) = delete;
  ReadSource& operator=(const ReadSource&) = delete;

  const VxImage& operator*() const { return *src_; }

 private:
  const VxImage* src_;
  VxImage copy_;
  VxImage view_;
};

}  // namespace filter_sources
