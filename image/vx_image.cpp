// VxImage construction, allocation, views, release and the geometry operations.
#include "image/vx_image.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "image/operands.h"

namespace {

// Pixel offset of row r in a plane whose rows are `step` bytes apart.
inline std::ptrdiff_t RowOffset(int32_t r, int32_t step) {
  return std::ptrdiff_t(r) * (step / 4);
}

// True when p points at one of the n elements that begin at first.
template <class T>
bool PointsInto(const T* p, const T* first, int32_t n) {
  const std::less<const T*> before;
  return first != nullptr && !before(p, first) && before(p, first + n);
}

// True when `view` reads an array that releasing `img` frees. Every view, a view of a view
// included, shares its owner's step array; a plane view also points into its parent's
// pointer array, which a band or rectangle view owns.
bool ReadsWhatReleaseFrees(const VxImage& view, const VxImage& img) {
  const bool freesSteps = img.storage == Owned || img.storage == Wrapped;
  const bool freesData = freesSteps || img.storage == Band || img.storage == Roi;
  return (freesSteps && PointsInto<int32_t>(view.steps, img.steps, img.planes)) ||
         (freesData && PointsInto<float*>(view.data, img.data, img.planes));
}

// A result of width x height must fit the destination. Checked before anything is written:
// the kit's transpose cannot see the destination's size.
void RequireFits(int64_t resultWidth, int64_t resultHeight, const VxImage& dst) {
  if (resultWidth > dst.width || resultHeight > dst.height) throw IppStatus(kStsSizeErr);
}

}  // namespace

// ---------------------------------------------------------------- construction

VxImage::VxImage(int32_t w, int32_t h, int32_t planeCount) { Create(w, h, planeCount); }

VxImage::VxImage(ImageSize size, int32_t planeCount) { Create(size, planeCount); }

VxImage::VxImage(float* buffer, ImageSize size, int32_t planeCount) {
  planes = planeCount;
  width = size.width;
  height = size.height;
  storage = Wrapped;
  if (planeCount <= 0) {
    planes = 0;
    return;
  }
  const int32_t step = operands::CheckedInt(int64_t(size.width) * 4);
  // Both arrays or neither: a constructor that throws runs no destructor.
  auto newData = std::make_unique<float*[]>(size_t(planeCount));
  steps = new int32_t[planeCount];
  data = newData.release();
  const std::ptrdiff_t planeFloats = std::ptrdiff_t(size.width) * size.height;
  for (int32_t i = 0; i < planeCount; ++i) {
    data[i] = buffer + i * planeFloats;
    steps[i] = step;
  }
}

VxImage::VxImage(const VxImage& src, int32_t dx, int32_t dy) {
  // The inset's size is settled before anything is taken from src.
  const int32_t w = operands::CheckedInt(int64_t(src.width) - 2 * int64_t(dx));
  const int32_t h = operands::CheckedInt(int64_t(src.height) - 2 * int64_t(dy));
  planes = src.planes;
  steps = src.steps;
  storage = Band;
  width = w;
  height = h;
  if (planes > 0) {
    data = new float*[planes];
    for (int32_t i = 0; i < planes; ++i) data[i] = src.data[i] + RowOffset(dy, steps[0]) + dx;
  }
}

VxImage::VxImage(VxImage&& other) noexcept
    : planes(other.planes),
      data(other.data),
      steps(other.steps),
      width(other.width),
      height(other.height),
      storage(other.storage) {
  other.planes = 0;
  other.data = nullptr;
  other.steps = nullptr;
  other.storage = Owned;
}

VxImage& VxImage::operator=(VxImage&& other) {
  if (this != &other) {
    // Releasing first would free the planes or arrays the incoming view points at.
    if (ReadsWhatReleaseFrees(other, *this))
      throw std::invalid_argument("VxImage: a view cannot take over the image it reads");
    Release();
    planes = std::exchange(other.planes, 0);
    data = std::exchange(other.data, nullptr);
    steps = std::exchange(other.steps, nullptr);
    width = other.width;
    height = other.height;
    storage = std::exchange(other.storage, Owned);
  }
  return *this;
}

VxImage::~VxImage() { Release(); }

void VxImage::Release() noexcept {
  switch (storage) {
    case Owned:
      if (data != nullptr)
        for (int32_t i = 0; i < planes; ++i) FreeAlignedPlane(data[i]);
      delete[] data;
      delete[] steps;
      break;
    case Band:
    case Roi:
      delete[] data;
      break;
    case Wrapped:
      delete[] data;
      delete[] steps;
      break;
    case Alias:
    default:
      break;
  }
  planes = 0;
  data = nullptr;
  steps = nullptr;
}

// ---------------------------------------------------------------- allocation

void VxImage::AllocatePlanes(float** planeData, int32_t* planeSteps, int32_t count,
                             ImageSize size) {
  for (int32_t i = 0; i < count; ++i) {
    int step = 0;
    planeData[i] = AllocateAlignedPlane32f(size.width, size.height, &step);
    if (planeData[i] == nullptr) throw NO_MEMORY_ERROR{};
    planeSteps[i] = step;
  }
}

void VxImage::AllocatePlanes() { AllocatePlanes(data, steps, planes, Size()); }

void VxImage::Create(ImageSize size, int32_t planeCount) { Create(size.width, size.height, planeCount); }

void VxImage::Create(int32_t w, int32_t h, int32_t planeCount) {
  // Planes already here would be lost; an empty image may still hold a view's pointer array.
  if (planes > 0) operands::Refuse(kStsBadArgErr);
  Release();
  width = w;
  height = h;
  storage = Owned;
  planes = 0;
  data = nullptr;
  steps = nullptr;
  if (planeCount <= 0) return;
  // Zero-filled arrays, so a partial allocation can be released entry by entry.
  data = new float*[planeCount]();
  try {
    steps = new int32_t[planeCount]();
  } catch (...) {
    delete[] std::exchange(data, nullptr);
    throw;
  }
  planes = planeCount;
  try {
    AllocatePlanes();
  } catch (...) {
    // A failed image is left empty rather than half made.
    Release();
    throw;
  }
}

void VxImage::CreateLike(const VxImage& like) { Create(like.width, like.height, like.planes); }

void VxImage::CreateLike(const VxImage& like, VxImage& other) {
  AllocateLikeIfEmpty(like);
  other.AllocateLikeIfEmpty(like);
}

void VxImage::AllocateLikeIfEmpty(const VxImage& like) {
  if (planes == 0 && like.planes > 0) Create(like.width, like.height, like.planes);
}

void VxImage::AllocateIfEmpty(ImageSize size, int32_t planeCount) {
  if (planes == 0 && planeCount > 0) Create(size, planeCount);
}

void VxImage::GrowPlanes(VxImage& img, const VxImage& like) {
  if (img.planes >= like.planes) return;
  // A view's arrays and a wrapped image's pixels belong to someone else.
  if (img.storage != Owned)
    throw std::invalid_argument("VxImage::GrowPlanes: only an owned image can grow");
  if (img.planes == 0) {
    img.Create(img.width, img.height, like.planes);
    return;
  }
  const int32_t n = like.planes;
  float** newData = new float*[n]();
  int32_t* newSteps = nullptr;
  try {
    newSteps = new int32_t[n]();
    std::memcpy(newData, img.data, sizeof(float*) * size_t(img.planes));
    std::memcpy(newSteps, img.steps, sizeof(int32_t) * size_t(img.planes));
    AllocatePlanes(newData + img.planes, newSteps + img.planes, n - img.planes, img.Size());
  } catch (...) {
    for (int32_t i = img.planes; i < n; ++i) FreeAlignedPlane(newData[i]);
    delete[] newData;
    delete[] newSteps;
    throw;
  }
  delete[] img.data;
  delete[] img.steps;
  img.data = newData;
  img.steps = newSteps;
  img.planes = n;
}

// ---------------------------------------------------------------- views

void VxImage::InitBand(const VxImage& parent, ImageSize bandSize, int32_t index, int32_t count,
                       int32_t overlap) {
  if (planes > 0) operands::Refuse(kStsBadArgErr);
  // No range tests, but the row arithmetic itself must stay inside int.
  const int64_t advance = int64_t(bandSize.height) - overlap;
  const int32_t firstRow = operands::CheckedInt(int64_t(index) * advance);
  const bool last = int64_t(index) == int64_t(count) - 1;
  const int32_t rows =
      last ? operands::CheckedInt(int64_t(parent.height) - int64_t(index) * advance)
           : bandSize.height;
  Release();
  if (parent.planes > 0) {
    data = new float*[parent.planes];
    const std::ptrdiff_t offset = RowOffset(firstRow, parent.steps[0]);
    for (int32_t i = 0; i < parent.planes; ++i) data[i] = parent.data[i] + offset;
  }
  width = bandSize.width;
  height = rows;
  planes = parent.planes;
  storage = Band;
  steps = parent.steps;
}

VxImage VxImage::GetInnerRoi(int32_t dx, int32_t dy) const { return VxImage(*this, dx, dy); }

VxImage VxImage::GetInnerRoi(int32_t border) const { return VxImage(*this, border, border); }

VxImage VxImage::GetRoi(int32_t x, int32_t y, int32_t w, int32_t h) const {
  VxImage view;
  view.planes = planes;
  view.steps = steps;
  view.storage = Roi;
  view.width = w;
  view.height = h;
  if (planes > 0) {
    view.data = new float*[planes];
    for (int32_t i = 0; i < planes; ++i) view.data[i] = data[i] + RowOffset(y, steps[0]) + x;
  }
  return view;
}

VxImage VxImage::GetRoi(const ImageRect& rect) const {
  return GetRoi(rect.x, rect.y, rect.width, rect.height);
}

VxImage VxImage::GetPlane(int32_t i) const {
  VxImage view;
  view.storage = Alias;
  view.width = width;
  view.height = height;
  if (planes > 0) {
    view.planes = 1;
    view.data = data + i;
    view.steps = steps + i;
  }
  return view;
}

// ---------------------------------------------------------------- geometry

void VxImage::CopyWithBorderFrom(const VxImage& src, int32_t border) {
  if (IsEmpty()) return;
  operands::RequireShape(*this);
  operands::RequireShape(src);
  operands::RequireNotEmpty(src);
  if (border < 0) operands::Refuse(kStsSizeErr);
  RequireFits(int64_t(src.width) + 2 * int64_t(border), int64_t(src.height) + 2 * int64_t(border),
              *this);
  const int32_t n = std::min(planes, src.planes);
  if (operands::NothingToWrite(*this)) return;
  // A source without a row or column has no pixel to replicate into the frame.
  if (src.width == 0 || src.height == 0) operands::Refuse(kStsSizeErr);
  // The kit writes rows it has still to read when the planes meet, even the same plane.
  const operands::Source from(src, n, src.Size(), *this, n, false);
  for (int32_t i = 0; i < n; ++i)
    CopyWithReplicatedBorder32f(from->data[i], from->steps[i], src.Size(), data[i], steps[i],
                                Size(), border, border);
}

void VxImage::TransposeFrom(const VxImage& src) {
  operands::RequireShape(*this);
  operands::RequireShape(src);
  if (src.IsEmpty()) {
    if (!IsEmpty()) operands::Refuse(kStsSizeErr);
    return;
  }
  if (!IsEmpty()) RequireFits(src.height, src.width, *this);
  AllocateIfEmpty(ImageSize{src.height, src.width}, src.planes);
  const int32_t n = std::min(planes, src.planes);
  if (operands::NothingToWrite(*this)) return;
  // A source that meets this image (itself, a view of it, its parent) is transposed from a copy.
  const operands::Source from(src, n, src.Size(), *this, n, false);
  for (int32_t i = 0; i < n; ++i)
    TransposePlane32f(from->data[i], from->steps[i], data[i], steps[i], src.Size());
}

void VxImage::FillBorder(int32_t border) {
  if (planes == 0) return;
  // At least one inner pixel to replicate; the inner view must start inside the planes.
  if (border < 0) throw IppStatus(kStsSizeErr);
  RequireFits(2 * int64_t(border) + 1, 2 * int64_t(border) + 1, *this);
  VxImage inner(*this, border, border);
  for (int32_t i = 0; i < planes; ++i)
    ReplicateBorderInPlace32f(inner.data[i], inner.steps[i], inner.Size(), Size(), border, border);
}

float VxImage::GetPixel(int32_t plane, int32_t x, int32_t y) const {
  return data[plane][RowOffset(y, steps[0]) + x];
}

void VxImage::CopyToPacked(float* out) const {
  operands::RequireShape(*this);
  for (int32_t p = 0; p < planes; ++p)
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(out, data[p] + RowOffset(y, steps[0]), sizeof(float) * size_t(width));
      out += width;
    }
}

BlendArgs VxImage::MakeBlendArgs(VxImage& base, float opacity) {
  return BlendArgs{this, &base, opacity};
}

ImagePair VxImage::MakeImagePair(VxImage& blend) { return ImagePair{this, &blend}; }

ImagePairArgs VxImage::MakeImagePairArgs(VxImage& second, int32_t n) {
  return ImagePairArgs{this, &second, n};
}
