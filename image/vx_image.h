// VxImage: a planar image of 32-bit floats, one plane per channel, every plane with the
// same width, height and row step. Operations come in pairs: XxxFrom(src, ...) reads a
// source and writes this image, Xxx(...) works in place. An operation that writes into
// an empty image (no planes) first gives it the plane count and size of its source.
//
// The class is split across files by family: vx_image.cpp (construction, views),
// vx_image_arith.cpp, vx_image_tone.cpp, vx_image_blur.cpp, vx_image_color.cpp,
// vx_image_filters.cpp, vx_image_recursive.cpp, vx_image_debug.cpp; the engine adds the
// local-contrast and blend members and the host layer the pixel transfer members.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kit/kit.h"

struct HostImageDesc;  // host/processing.h
class Kernel1D;        // image/kernel1d.h
class VxImage;
struct ImageExpr;

// Thrown by value when a plane, or a kit filter's work buffer or state, cannot be had.
struct NO_MEMORY_ERROR {};

// A rectangle inside an image: top-left pixel (x, y) and its size.
struct ImageRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// What an image owns, and so what its destruction frees.
enum StorageKind : int32_t {
  Owned = 0,    // its planes (kit allocations) and both arrays
  Alias = 1,    // nothing: one plane of another image, arrays point into the parent's
  Band = 2,     // its pointer array only; pixels and steps are the parent's
  Roi = 3,      // its pointer array only; pixels and steps are the parent's
  Wrapped = 4,  // both arrays; the pixels stay the caller's
};

// Argument records of the blends. They hold pointers, valid while the images exist.
struct BlendArgs {
  VxImage* blend;
  VxImage* base;
  float opacity;
};
struct ImagePair {
  VxImage* base;
  VxImage* blend;
};
struct ImagePairArgs {
  VxImage* first;
  VxImage* second;
  int32_t n;
};

// Kit routine shapes carried by an ImageExpr.
using ScalarPlaneOp = IppStatus (*)(const float* src, int srcStep, float value, float* dst,
                                    int dstStep, ImageSize roi);
using ImagePlaneOp = IppStatus (*)(const float* src1, int src1Step, const float* src2,
                                   int src2Step, float* dst, int dstStep, ImageSize roi);

// The lazy result of a two-operand operator: evaluated plane by plane, straight into the
// image it is assigned to. Kind 0: left op scalar; kind 1: left op right, computed by
// imageOp(right, left) because the kit takes the subtrahend and divisor first.
struct ImageExpr {
  int32_t kind;
  VxImage* left;
  VxImage* right;
  float scalar;
  ScalarPlaneOp scalarOp;
  ImagePlaneOp imageOp;
};

// Tag of the one-plane debugging constructor.
struct DebugPlaneTag {};
inline constexpr DebugPlaneTag kDebugPlane{};

class VxImage {
 public:
  // Fields, in this order; all planes share steps[0] (see the class comment).
  int32_t planes = 0;
  float** data = nullptr;
  int32_t* steps = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  StorageKind storage = Owned;

  // ======== Construction and views (vx_image.cpp) ========

  // Empty image: no planes, storage Owned.
  VxImage() noexcept = default;
  // Owned image with `planes` allocated planes; pixels are not initialised. Throws
  // NO_MEMORY_ERROR (having released what it allocated) when a plane cannot be had,
  // including for a width or height of 0 or less with at least one plane.
  VxImage(int32_t width, int32_t height, int32_t planes);
  VxImage(ImageSize size, int32_t planes);
  // Wrapped image over a caller's buffer of planes x width x height floats: plane i starts
  // i x width x height floats in, every step is width x 4 bytes. No pixel is copied.
  VxImage(float* buffer, ImageSize size, int32_t planes);
  // Inset view: the same as src.GetInnerRoi(dx, dy).
  VxImage(const VxImage& src, int32_t dx, int32_t dy);
  // A new Owned image like e's left operand, with e evaluated into it.
  VxImage(const ImageExpr& e);  // NOLINT: converting by design, as `VxImage t = a * b;`
  // One-plane Owned image of the given size for debugging; closes the debug stream.
  VxImage(DebugPlaneTag, int32_t width, int32_t height);

  // Images are never copied implicitly (two images would free one plane set); moving
  // hands the planes and arrays over and leaves the source empty.
  VxImage(const VxImage&) = delete;
  VxImage& operator=(const VxImage&) = delete;
  VxImage(VxImage&& other) noexcept;
  // Throws std::invalid_argument, changing neither image, when other is a view that reads
  // planes or arrays this image would free (img = img.GetRoi(...), or a plane of a view).
  VxImage& operator=(VxImage&& other);
  virtual ~VxImage();

  ImageSize Size() const noexcept { return ImageSize{width, height}; }
  bool IsEmpty() const noexcept { return planes == 0; }

  // Allocates `planes` planes of width x height into the existing arrays.
  void AllocatePlanes();
  static void AllocatePlanes(float** data, int32_t* steps, int32_t count, ImageSize size);
  // On an empty image: set the fields, make the arrays and allocate the planes.
  void Create(int32_t width, int32_t height, int32_t planes);
  void Create(ImageSize size, int32_t planes);
  void CreateLike(const VxImage& like);
  // Allocates this image like `like` when empty, then `other` like `like` when empty.
  void CreateLike(const VxImage& like, VxImage& other);
  // Gives an Owned img as many planes as like (new planes at img's size); never shrinks.
  static void GrowPlanes(VxImage& img, const VxImage& like);

  // Band view of rows index x (bandSize.height - overlap) onward; the last band takes
  // the rest of the parent. This image must be empty.
  void InitBand(const VxImage& parent, ImageSize bandSize, int32_t index, int32_t count,
                int32_t overlap);
  // Views; none copies pixels or checks its arguments against the parent.
  VxImage GetInnerRoi(int32_t dx, int32_t dy) const;
  VxImage GetInnerRoi(int32_t border) const;
  VxImage GetRoi(int32_t x, int32_t y, int32_t w, int32_t h) const;
  VxImage GetRoi(const ImageRect& rect) const;
  VxImage GetPlane(int32_t i) const;

  // The geometry operations loop over the planes both images have. A destination too
  // small for the result, or a negative border, throws IppStatus(kStsSizeErr) before
  // anything is written.
  //
  // src into this image with `border` replicated pixels on every side; this image must
  // be at least src's size plus the border. Empty: no-op.
  void CopyWithBorderFrom(const VxImage& src, int32_t border);
  // Transposed src into the top-left of this image (empty: allocated at src's height x
  // width). Must not be src itself.
  void TransposeFrom(const VxImage& src);
  // Every pixel closer than `border` to an edge takes the nearest inner pixel; a border
  // that leaves no inner pixel is refused.
  void FillBorder(int32_t border);
  float GetPixel(int32_t plane, int32_t x, int32_t y) const;
  // planes x height x width floats without gaps, plane by plane, row by row.
  void CopyToPacked(float* out) const;

  BlendArgs MakeBlendArgs(VxImage& base, float opacity);
  ImagePair MakeImagePair(VxImage& blend);
  ImagePairArgs MakeImagePairArgs(VxImage& second, int32_t n);

  // ======== Arithmetic and expressions (vx_image_arith.cpp) ========

  ImageExpr operator-() const;
  ImageExpr operator+(float v) const;
  ImageExpr operator-(float v) const;
  ImageExpr operator*(float v) const;
  ImageExpr operator/(float v) const;
  ImageExpr operator+(const VxImage& img) const;
  ImageExpr operator-(const VxImage& img) const;
  ImageExpr operator*(const VxImage& img) const;
  ImageExpr operator/(const VxImage& img) const;
  // Evaluates e into this image (empty-destination rule with e's left operand).
  void operator=(const ImageExpr& e);
  // An expression is not an operand: it would convert to a temporary image, which an
  // ImageExpr kept in a variable outlives. Evaluate into a named image first.
  ImageExpr operator+(const ImageExpr&) const = delete;
  ImageExpr operator-(const ImageExpr&) const = delete;
  ImageExpr operator*(const ImageExpr&) const = delete;
  ImageExpr operator/(const ImageExpr&) const = delete;
  void operator+=(const ImageExpr&) = delete;
  void operator-=(const ImageExpr&) = delete;
  void operator*=(const ImageExpr&) = delete;
  void operator/=(const ImageExpr&) = delete;

  void operator+=(float value);
  void operator-=(float value);
  void operator*=(float value);
  void operator/=(float value);
  // Loop over img's planes; *= with a one-plane img multiplies every plane of this image.
  void operator+=(const VxImage& img);
  void operator-=(const VxImage& img);
  void operator*=(const VxImage& img);
  void operator/=(const VxImage& img);

  void CopyFrom(const VxImage& src);
  void SqrtFrom(const VxImage& src);
  void LnFrom(const VxImage& src);
  void AbsFrom(const VxImage& src);
  void PowFrom(const VxImage& src, float g);
  void CapFrom(const VxImage& src, float upper);
  void ClampBelowFrom(const VxImage& src, float t);
  void ThresholdFrom(const VxImage& src, float thrLT, float valLT, float thrGT, float valGT);

  void Sqrt();
  void Exp();
  void Ln();
  void Abs();
  void Pow(float g);
  void Threshold(float thrLT, float valLT, float thrGT, float valGT);
  void Clamp(float upper);

  float GetMin() const;
  float GetMax() const;
  void StretchRange(float lo, float hi);
  void Normalize();

  // ======== Tone curves and look-up tables (vx_image_tone.cpp) ========

  void SigmoidCurve(float gain, float mid);
  void SigmoidCurveFrom(const VxImage& src, float gain, float mid);
  void SigmoidContrast(float s);
  void SigmoidContrastFrom(const VxImage& src, float s);
  void ApplyLut(const float* table, int n);
  void CubicLutFrom(const VxImage& src, const float* levels, const float* values, int nLevels);

  // ======== Gaussian blurs, resizing, unsharp mask (vx_image_blur.cpp) ========

  void GaussianBlur(const VxImage& src, float sigma, int32_t radiusFactor, bool replicate);
  void GaussianBlurScaled(const VxImage& src, float sigma, int32_t radiusFactor);
  void ResizeLinearFrom(const VxImage& src, ImageSize dstSize);
  void UnsharpMaskFrom(const VxImage& src, float amountPercent, float sigma, float threshold);

  // ======== Colour (vx_image_color.cpp) ========
  //
  // Planes 0-2 are one colour per pixel. Refused with IppStatus(kStsSizeErr): a source
  // (in place, this image) with fewer than three planes, empty ones included, and a
  // destination larger than its source; kStsNullPtrErr: a null matrix, weights, ref or k.

  // Any overlap is served (a shifted view reads a copy). Grows an Owned destination to
  // src's plane count; a view or wrapped one with fewer planes than src throws
  // std::invalid_argument.
  void ColorTwistFrom(const VxImage& src, const float twist[3][4]);
  void ColorTwist(const float twist[3][4]);
  // Plane 0 only. This image may be src's plane 0; any other overlap reads a copy.
  void ToGrayFrom(const VxImage& src, float w0, float w1, float w2);
  void ToGrayFrom(const VxImage& src, const float w[3]);
  void ExtractLFrom(const VxImage& src);
  // Through a packed temporary, so any overlap is served. A destination with planes must
  // have three or more and exactly the source's size, else kStsSizeErr.
  void RgbToLabFrom(const VxImage& src);
  void RgbToLab();
  void LabToRgbFrom(const VxImage& src);
  void LabToRgb();
  // One plane: a destination of more is refused (kStsSizeErr). It may be lab's plane 0;
  // any other overlap reads a copy. In place: plane 0 of this image.
  void ColorDifferenceFrom(const VxImage& lab, const float ref[3], const float k[3]);
  void ColorDifference(const float ref[3], const float k[3]);

  // ======== Debug drawing and dumps (vx_image_debug.cpp) ========

  // 0.5 into every plane along two diagonal bands `thickness` pixels wide and a centre
  // column one narrower; other pixels keep their values. Clipped to the planes; a
  // thickness below 1 draws nothing.
  void DrawTestPattern(int thickness);
  // Writes height ("%u"), width ("%u"), "1" and plane 0's values ("%1.30f"), one a line,
  // to the debug stream, then closes it. An image without planes dumps as 0 x 0.
  void DumpText() const;
  // The debug stream: standard error unless set. The image takes ownership of a stream set
  // here and closes it after the next dump or debug construction, or when another stream
  // replaces it; standard error and standard output are only flushed, never closed. A
  // closed stream reverts to standard error. nullptr restores standard error.
  static void SetDebugStream(std::FILE* stream);

  // ======== Neighbourhood filters (vx_image_filters.cpp) ========

  void ConvolveSeparable(const VxImage& src, const Kernel1D& k);
  void ConvolveSeparablePadded(const VxImage& padded, const Kernel1D& k, int margin);
  void MinFilterFrom(const VxImage& src, int r);
  void MaxFilterFrom(const VxImage& src, int r);
  void ErodeFrom(const VxImage& src, const unsigned char* mask, int k, bool border);
  void DilateFrom(const VxImage& src, const unsigned char* mask, int k, bool border);
  void BoxFilterFrom(const VxImage& src, int r);
  void BoxFilterBorderFrom(const VxImage& src, int r, int mode, float value, bool divide);
  void BoxGaussianBlurFrom(const VxImage& src, float sigma, int n);
  void GuidedFilterFrom(const VxImage& I, int r, float eps);

  // ======== High-pass filters (vx_image_recursive.cpp) ========

  void HighPassFrom(const VxImage& src, float sigma);
  void HighPassFilterPs(const VxImage& src, float sigma, int k);

  // ======== Local auto levels (engine/local_levels.cpp) ========

  void LocalAutoLevels(const VxImage& src, int32_t radius, bool detail);
  void LocalAutoLevelsIpp(const VxImage& src, int32_t radius, bool detail);
  void LocalAutoLevelsTwoRadius(const VxImage& src, float radius1, float opacity1,
                                float radius2, float opacity2);

  // ======== Blends and compositions (engine/blends.cpp) ========

  void BlendModeOverlay(const VxImage& base, const VxImage& blend);
  void BlendModeOverlayIpp(const VxImage& base, const VxImage& blend);
  void BlendModeOverlayPair(const ImagePair& pair);
  void BlendModeLinearLight(const BlendArgs& args);
  void AlphaComposeFrom(const VxImage& p, const VxImage& q, float alpha);
  void AlphaCompose(const VxImage& q, float alpha);
  void TonalRangeBlendFrom(const VxImage& src, const VxImage& other, float shadows,
                           float midtones, float highlights);

  // ======== Host pixel transfer (host/pixel_transfer.cpp) ========

  // With alsoLuma this image (the mask) must cover source's size (else kStsSizeErr; a
  // larger one gets the luma in its top-left region) and its plane 0 must not share a pixel
  // with source (kStsBadArgErr).
  int64_t ReadHostInput(VxImage& source, bool alsoLuma, const HostImageDesc& desc);
  static VxImage* CreateFromHostInput(const HostImageDesc& desc);
  void StoreHostOutput(const HostImageDesc& desc);
  void LoadInterleaved8u(uint8_t* const tmp[3], const int tmpSteps[3], const uint8_t* host,
                         int hostStep);
  void LoadInterleaved16u(uint16_t* const tmp[3], const int tmpSteps[3], const uint16_t* host,
                          int hostStep);
  void LoadInterleaved32f(float* const tmp[3], const int tmpSteps[3], const float* host,
                          int hostStep);
  void StoreInterleaved8u(uint8_t* const tmp[3], const int tmpSteps[3], uint8_t* host,
                          int hostStep);
  void StoreInterleaved16u(uint16_t* const tmp[3], const int tmpSteps[3], uint16_t* host,
                           int hostStep);
  void StoreInterleaved32f(float* const tmp[3], const int tmpSteps[3], float* host,
                           int hostStep);

  // The empty-destination rule: when this image has no planes it becomes an Owned image
  // of `like`'s plane count and size (or of the given size and count).
  void AllocateLikeIfEmpty(const VxImage& like);
  void AllocateIfEmpty(ImageSize size, int32_t planeCount);

 private:
  void Release() noexcept;
};

// Third-order recursive Gaussian (vx_image_recursive.cpp); dst may be src.
void RecursiveGaussianBlur(VxImage& dst, const VxImage& src, double sigma);
