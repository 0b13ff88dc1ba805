// Pixel transfer between host buffers and planar float images. Everything is written once
// as a template over the host sample type; the depth code picks the instance.
#include "host/pixel_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/strip_driver.h"
#include "image/operands.h"
#include "image/parallel_for.h"

const float RgbToYCbCrTwist[3][4] = {
    {0.299f, 0.587f, 0.114f, 0.0f},
    {-0.169f, -0.331f, 0.5f, 0.0f},
    {0.5f, -0.419f, -0.081f, 0.0f},
};

const float YCbCrToRgbTwist[3][4] = {
    {1.0f, -0.0009f, 1.4017f, 0.0f},
    {1.0f, -0.3437f, -0.7142f, 0.0f},
    {1.0f, 1.7722f, 0.001f, 0.0f},
};

// ---------------------------------------------------------------- forwarders

IppStatus ConvertToFloat(const uint8_t* src, int srcStep, float* dst, int dstStep, ImageSize roi) {
  return ConvertPlane8uTo32f(src, srcStep, dst, dstStep, roi);
}
IppStatus ConvertToFloat(const uint16_t* src, int srcStep, float* dst, int dstStep, ImageSize roi) {
  return ConvertPlane16uTo32f(src, srcStep, dst, dstStep, roi);
}
IppStatus ConvertToFloat(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi) {
  return CopyPlane32f(src, srcStep, dst, dstStep, roi);
}
IppStatus ConvertFromFloat(const float* src, int srcStep, uint8_t* dst, int dstStep, ImageSize roi,
                           RoundingMode mode) {
  return ConvertPlane32fTo8u(src, srcStep, dst, dstStep, roi, mode);
}
IppStatus ConvertFromFloat(const float* src, int srcStep, uint16_t* dst, int dstStep,
                           ImageSize roi, RoundingMode mode) {
  return ConvertPlane32fTo16u(src, srcStep, dst, dstStep, roi, mode);
}
IppStatus ConvertFromFloat(const float* src, int srcStep, float* dst, int dstStep, ImageSize roi) {
  return CopyPlane32f(src, srcStep, dst, dstStep, roi);
}
IppStatus CopyPackedToPlanar(const uint8_t* src, int srcStep, uint8_t* const dst[3], int dstStep,
                             ImageSize roi) {
  return SplitInterleaved8u(src, srcStep, dst, dstStep, roi);
}
IppStatus CopyPackedToPlanar(const uint16_t* src, int srcStep, uint16_t* const dst[3],
                             int dstStep, ImageSize roi) {
  return SplitInterleaved16u(src, srcStep, dst, dstStep, roi);
}
IppStatus CopyPackedToPlanar(const float* src, int srcStep, float* const dst[3], int dstStep,
                             ImageSize roi) {
  return SplitInterleaved32f(src, srcStep, dst, dstStep, roi);
}
IppStatus CopyPlanarToPacked(const uint8_t* const src[3], int srcStep, uint8_t* dst, int dstStep,
                             ImageSize roi) {
  return MergeInterleaved8u(src, srcStep, dst, dstStep, roi);
}
IppStatus CopyPlanarToPacked(const uint16_t* const src[3], int srcStep, uint16_t* dst,
                             int dstStep, ImageSize roi) {
  return MergeInterleaved16u(src, srcStep, dst, dstStep, roi);
}
IppStatus CopyPlanarToPacked(const float* const src[3], int srcStep, float* dst, int dstStep,
                             ImageSize roi) {
  return MergeInterleaved32f(src, srcStep, dst, dstStep, roi);
}

uint8_t* AllocPlane8u(int32_t width, int32_t height, int32_t* step) {
  return AllocateAlignedPlane8u(width, height, step);
}
uint16_t* AllocPlane16u(int32_t width, int32_t height, int32_t* step) {
  return AllocateAlignedPlane16u(width, height, step);
}
float* AllocPlane32f(int32_t width, int32_t height, int32_t* step) {
  return AllocateAlignedPlane32f(width, height, step);
}

namespace {

// Bands and tiles follow the strip driver's count (TileCount); band rows are the quotient's
// ceiling in single precision.
int BandRows(int height, int count) { return int(std::ceil(float(height) / float(count))); }

// Two-channel (grey and transparency) input; the three-channel forwarders' counterpart.
IppStatus CopyPairsToPlanar(const uint8_t* src, int srcStep, uint8_t* const dst[2], int dstStep,
                            ImageSize roi) {
  return SplitTwoChannel8u(src, srcStep, dst, dstStep, roi);
}
IppStatus CopyPairsToPlanar(const uint16_t* src, int srcStep, uint16_t* const dst[2],
                            int dstStep, ImageSize roi) {
  return SplitTwoChannel16u(src, srcStep, dst, dstStep, roi);
}
IppStatus CopyPairsToPlanar(const float* src, int srcStep, float* const dst[2], int dstStep,
                            ImageSize roi) {
  return SplitTwoChannel32f(src, srcStep, dst, dstStep, roi);
}

template <class T>
constexpr bool kIsFloat = std::is_same_v<T, float>;

// Host full scale: 1.0 reads from and writes to this sample value.
template <class T>
constexpr float kFullScale = std::is_same_v<T, uint8_t> ? 255.0f : 32768.0f;

template <class T>
T* AllocPlane(int width, int height, int* step) {
  if constexpr (std::is_same_v<T, uint8_t>) return AllocPlane8u(width, height, step);
  if constexpr (std::is_same_v<T, uint16_t>) return AllocPlane16u(width, height, step);
  if constexpr (kIsFloat<T>) return AllocPlane32f(width, height, step);
}

// Temporary planes of a strip or an image, released on every path. A missing temporary
// would leave rows unread and then processed as if read, so it raises NO_MEMORY_ERROR.
template <class T>
class TempPlanes {
 public:
  TempPlanes(int width, int rows, int count) {
    for (int k = 0; k < count; ++k) {
      planes[k] = AllocPlane<T>(width, rows, &steps[k]);
      if (planes[k] == nullptr) {
        Release();
        throw NO_MEMORY_ERROR{};
      }
    }
  }
  ~TempPlanes() { Release(); }
  TempPlanes(const TempPlanes&) = delete;
  TempPlanes& operator=(const TempPlanes&) = delete;

  T* planes[3] = {nullptr, nullptr, nullptr};
  int steps[3] = {0, 0, 0};

 private:
  void Release() noexcept {
    for (T*& p : planes) KitFree(std::exchange(p, nullptr));
  }
};

// Temporaries the loader and the storer of an image with `planes` planes use.
template <class T>
int LoadTemporaries(int planes) {
  return !kIsFloat<T> && (planes == 2 || planes == 3) ? planes : 0;
}
template <class T>
int StoreTemporaries(int planes) {
  return !kIsFloat<T> && planes == 3 ? 3 : 0;
}

template <class T>
void LoadStrip(VxImage& img, T* const tmp[3], const int tmpSteps[3], const T* host,
               int hostStep) {
  const ImageSize size = img.Size();
  if (img.planes == 1) {
    ConvertToFloat(host, hostStep, img.data[0], img.steps[0], size);
    return;
  }
  if (img.planes != 2 && img.planes != 3) return;
  if constexpr (kIsFloat<T>) {
    if (img.planes == 3)
      CopyPackedToPlanar(host, hostStep, img.data, img.steps[0], size);
    else
      CopyPairsToPlanar(host, hostStep, img.data, img.steps[0], size);
  } else {
    if (img.planes == 3)
      CopyPackedToPlanar(host, hostStep, tmp, tmpSteps[0], size);
    else
      CopyPairsToPlanar(host, hostStep, tmp, tmpSteps[0], size);
    for (int k = 0; k < img.planes; ++k)
      ConvertToFloat(tmp[k], tmpSteps[k], img.data[k], img.steps[k], size);
  }
}

template <class T>
void ToSamples(const float* src, int srcStep, T* dst, int dstStep, ImageSize size) {
  if constexpr (kIsFloat<T>)
    ConvertFromFloat(src, srcStep, dst, dstStep, size);
  else
    ConvertFromFloat(src, srcStep, dst, dstStep, size, kRoundZero);
}

template <class T>
void StoreStrip(const VxImage& img, T* const tmp[3], const int tmpSteps[3], T* host,
                int hostStep) {
  const ImageSize size = img.Size();
  if (img.planes == 1) {
    ToSamples(img.data[0], img.steps[0], host, hostStep, size);
  } else if (img.planes == 3) {
    if constexpr (kIsFloat<T>) {
      CopyPlanarToPacked(img.data, img.steps[0], host, hostStep, size);
    } else {
      for (int k = 0; k < 3; ++k) ToSamples(img.data[k], img.steps[k], tmp[k], tmpSteps[k], size);
      CopyPlanarToPacked(tmp, tmpSteps[0], host, hostStep, size);
    }
  }
}

template <class T>
const T* At(const void* base, std::ptrdiff_t bytes) {
  return reinterpret_cast<const T*>(static_cast<const char*>(base) + bytes);
}
template <class T>
T* At(void* base, std::ptrdiff_t bytes) {
  return reinterpret_cast<T*>(static_cast<char*>(base) + bytes);
}

// Reads strips [j0, j1) of `band` (cut into 10-row strips) from `bandHost`, the host row of
// the band's top, scaled; with a mask band, also writes the luma of every pixel into it.
template <class T>
void ReadStrips(VxImage& band, VxImage* maskBand, const T* bandHost, int hostStep, int j0, int j1,
                TempPlanes<T>& tmp) {
  const int strips = CeilDiv(band.height, kStripRows);
  const ImageSize stripSize{band.width, kStripRows};
  for (int j = j0; j < j1; ++j) {
    VxImage strip;
    strip.InitBand(band, stripSize, j, strips, 0);
    const T* host = At<T>(bandHost, std::ptrdiff_t(j) * kStripRows * hostStep);
    LoadStrip<T>(strip, tmp.planes, tmp.steps, host, hostStep);
    if constexpr (!kIsFloat<T>) strip /= kFullScale<T>;
    if (maskBand != nullptr) {
      VxImage maskStrip;
      maskStrip.InitBand(*maskBand, stripSize, j, strips, 0);
      VxImage ycc;
      ycc.ColorTwistFrom(strip, RgbToYCbCrTwist);
      VxImage luma = ycc.GetPlane(0);
      maskStrip.CopyFrom(luma);
    }
  }
}

// One band or tile, every strip in order on the calling thread.
template <class T>
void ReadBand(VxImage& band, VxImage* maskBand, const T* host, int hostStep) {
  TempPlanes<T> tmp(band.width, kStripRows, LoadTemporaries<T>(band.planes));
  ReadStrips<T>(band, maskBand, host, hostStep, 0, CeilDiv(band.height, kStripRows), tmp);
}

// Every band, cut into strips as ReadBand cuts it. The strips are independent (disjoint rows
// of the host buffer and of both images, the same operations on each), so they are shared
// out in contiguous blocks over the threads: a strip of a few rows is too small for the kit
// to share one operation out at a time, and forking for each of its seven steps costs more
// than the step. The result is the same bits on any number of threads.
template <class T>
void ReadBands(VxImage& mask, VxImage& source, bool alsoLuma, const HostImageDesc& desc,
               int bands, int bandRows) {
  const ImageSize bandSize{source.width, bandRows};
  std::vector<int> firstStrip(size_t(bands) + 1, 0);
  for (int i = 0; i < bands; ++i) {
    VxImage band;
    band.InitBand(source, bandSize, i, bands, 0);
    firstStrip[size_t(i) + 1] = firstStrip[size_t(i)] + CeilDiv(band.height, kStripRows);
  }
  tessarin::ParallelForBlocks(0, firstStrip[size_t(bands)], [&](int lo, int hi) {
    TempPlanes<T> tmp(source.width, kStripRows, LoadTemporaries<T>(source.planes));
    int i = 0;
    while (firstStrip[size_t(i) + 1] <= lo) ++i;
    for (; lo < hi; ++i) {
      const int bandEnd = std::min(hi, firstStrip[size_t(i) + 1]);
      VxImage sourceBand;
      sourceBand.InitBand(source, bandSize, i, bands, 0);
      VxImage maskBand;
      maskBand.InitBand(mask, bandSize, i, bands, 0);
      const T* host = At<T>(desc.inputPixels, std::ptrdiff_t(i) * bandRows * desc.inputStep);
      ReadStrips<T>(sourceBand, alsoLuma ? &maskBand : nullptr, host, desc.inputStep,
                    lo - firstStrip[size_t(i)], bandEnd - firstStrip[size_t(i)], tmp);
      lo = bandEnd;
    }
  });
}

template <class T>
void PreTiles(VxImage& image, const HostImageDesc& desc) {
  const int tiles = TileCount(image.height);
  const int tileRows = BandRows(image.height, tiles);
  const ImageSize tileSize{image.width, tileRows};
  tessarin::ParallelFor(0, tiles, [&](int t) {
    VxImage tile;
    tile.InitBand(image, tileSize, t, tiles, 0);
    const T* host = At<T>(desc.inputPixels, std::ptrdiff_t(t) * tileRows * desc.inputStep);
    ReadBand<T>(tile, nullptr, host, desc.inputStep);
  });
}

template <class T>
void PostTiles(VxImage& image, VxImage& other, int tiles, float amount, bool fromYCbCr,
               const HostImageDesc& desc, bool doBlend) {
  const int tileRows = BandRows(other.height, tiles);
  const ImageSize tileSize{other.width, tileRows};
  const ImageSize stripSize{other.width, kStripRows};
  tessarin::ParallelFor(0, tiles, [&](int t) {
    VxImage otherTile;
    otherTile.InitBand(other, tileSize, t, tiles, 0);
    VxImage imageTile;
    imageTile.InitBand(image, tileSize, t, tiles, 0);
    const int strips = CeilDiv(otherTile.height, kStripRows);
    T* host = At<T>(desc.outputPixels, std::ptrdiff_t(t) * tileRows * desc.outputStep);
    TempPlanes<T> tmp(other.width, kStripRows, StoreTemporaries<T>(image.planes));
    for (int j = 0; j < strips; ++j) {
      VxImage s;
      s.InitBand(imageTile, stripSize, j, strips, 0);
      VxImage o;
      o.InitBand(otherTile, stripSize, j, strips, 0);
      if (fromYCbCr) s.ColorTwistFrom(s, YCbCrToRgbTwist);
      if (doBlend) {
        s.Clamp(1.0f);
        s *= amount;
        o *= 1.0f - amount;
        s += o;
      }
      if constexpr (!kIsFloat<T>) s *= kFullScale<T>;
      StoreStrip<T>(s, tmp.planes, tmp.steps, host, desc.outputStep);
      host = At<T>(host, std::ptrdiff_t(s.height) * desc.outputStep);
    }
  });
}

// Calls fn with a value of the host sample type of depthCode; other codes call nothing.
template <class Fn>
void ForDepth(int32_t depthCode, Fn&& fn) {
  switch (depthCode) {
    case 0:
      fn(uint8_t{});
      break;
    case 1:
      fn(uint16_t{});
      break;
    case 2:
      fn(float{});
      break;
    default:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------- strip loaders and storers

void VxImage::LoadInterleaved8u(uint8_t* const tmp[3], const int tmpSteps[3], const uint8_t* host,
                                int hostStep) {
  LoadStrip<uint8_t>(*this, tmp, tmpSteps, host, hostStep);
}
void VxImage::LoadInterleaved16u(uint16_t* const tmp[3], const int tmpSteps[3],
                                 const uint16_t* host, int hostStep) {
  LoadStrip<uint16_t>(*this, tmp, tmpSteps, host, hostStep);
}
void VxImage::LoadInterleaved32f(float* const tmp[3], const int tmpSteps[3], const float* host,
                                 int hostStep) {
  LoadStrip<float>(*this, tmp, tmpSteps, host, hostStep);
}
void VxImage::StoreInterleaved8u(uint8_t* const tmp[3], const int tmpSteps[3], uint8_t* host,
                                 int hostStep) {
  StoreStrip<uint8_t>(*this, tmp, tmpSteps, host, hostStep);
}
void VxImage::StoreInterleaved16u(uint16_t* const tmp[3], const int tmpSteps[3], uint16_t* host,
                                  int hostStep) {
  StoreStrip<uint16_t>(*this, tmp, tmpSteps, host, hostStep);
}
void VxImage::StoreInterleaved32f(float* const tmp[3], const int tmpSteps[3], float* host,
                                  int hostStep) {
  StoreStrip<float>(*this, tmp, tmpSteps, host, hostStep);
}

// ---------------------------------------------------------------- transfers

int64_t VxImage::ReadHostInput(VxImage& source, bool alsoLuma, const HostImageDesc& desc) {
  // The luma twist reads three planes; with fewer it would read past the pointer array.
  if (alsoLuma && source.planes < 3)
    throw std::invalid_argument("ReadHostInput: the luma option needs a three-plane source");
  operands::RequireShape(source);
  operands::RequireShape(*this);
  // The luma goes into the mask's plane 0 strip for strip beside the source's rows: the
  // mask must cover them (a larger one is written in its top-left region), and, written
  // while the source is, must not share a pixel with it.
  VxImage region;
  if (alsoLuma) {
    operands::RequireCovers(*this, 1, source.Size());
    region = GetRoi(0, 0, source.width, source.height);
    if (operands::SharingOf(source, source.planes, source.Size(), region, 1) !=
        operands::Sharing::kApart)
      operands::Refuse(kStsBadArgErr);
  }
  const int bands = TileCount(height);
  const int bandRows = BandRows(source.height, bands);
  ForDepth(desc.depthCode, [&](auto sample) {
    ReadBands<decltype(sample)>(alsoLuma ? region : *this, source, alsoLuma, desc, bands,
                                bandRows);
  });
  return int64_t(bands) * bandRows * desc.inputStep;
}

void Pre(VxImage& image, const HostImageDesc& desc) {
  ForDepth(desc.depthCode, [&](auto sample) { PreTiles<decltype(sample)>(image, desc); });
}

void Post(VxImage& image, VxImage& other, float amount, bool fromYCbCr, const HostImageDesc& desc,
          bool blend) {
  // Both options index planes the images must have; refuse before any row is touched.
  if (fromYCbCr && image.planes < 3)
    throw std::invalid_argument("Post: the YCbCr option needs a three-plane image");
  const bool doBlend = blend && amount < 1.0f;
  if (doBlend && other.planes > image.planes)
    throw std::invalid_argument("Post: the blend needs an image with at least other's planes");
  // The strips are cut by other's size and image's are written: image must cover it (a
  // larger one is written in its top-left region). One of them empty would write nothing.
  operands::RequireShape(other);
  if (!image.IsEmpty()) operands::RequireNotEmpty(other);
  if (!other.IsEmpty()) operands::RequireNotEmpty(image);
  operands::RequireCovers(image, 0, other.Size());
  VxImage written = image.GetRoi(0, 0, other.width, other.height);
  // The blend writes both images, row block by row block in parallel: they must lie apart.
  if (doBlend) operands::RequireApart(written, other);
  const int tiles = TileCount(image.height);
  ForDepth(desc.depthCode, [&](auto sample) {
    PostTiles<decltype(sample)>(written, other, tiles, amount, fromYCbCr, desc, doBlend);
  });
}

VxImage* VxImage::CreateFromHostInput(const HostImageDesc& desc) {
  auto image = std::make_unique<VxImage>(ImageSize{desc.width, desc.height}, desc.planes);
  ForDepth(desc.depthCode, [&](auto sample) {
    using T = decltype(sample);
    TempPlanes<T> tmp(desc.width, desc.height, LoadTemporaries<T>(image->planes));
    LoadStrip<T>(*image, tmp.planes, tmp.steps, static_cast<const T*>(desc.inputPixels),
                 desc.inputStep);
  });
  return image.release();
}

void VxImage::StoreHostOutput(const HostImageDesc& desc) {
  ForDepth(desc.depthCode, [&](auto sample) {
    using T = decltype(sample);
    TempPlanes<T> tmp(width, height, StoreTemporaries<T>(planes));
    StoreStrip<T>(*this, tmp.planes, tmp.steps, static_cast<T*>(desc.outputPixels),
                  desc.outputStep);
  });
}
