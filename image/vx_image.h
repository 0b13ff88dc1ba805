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
//
// Lifetime: an expression holds plain pointers to its operands and is meant to be evaluated
// where it is written (`d = a * b;`); its operands must outlive it. The operators therefore
// take no temporary image on either side (`img.GetPlane(0) * 2.0f` does not compile): name
// the view first. Evaluation refuses a null operand or routine (kStsNullPtrErr).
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
  // i x width x height floats in, every step is width x 4 bytes. No pixel is copied. A
  // width whose step leaves int is refused (kStsSizeErr).
  VxImage(float* buffer, ImageSize size, int32_t planes);
  // Inset view: the same as src.GetInnerRoi(dx, dy).
  VxImage(const VxImage& src, int32_t dx, int32_t dy);
  // A new Owned image like e's left operand, with e evaluated into it (refusals as for the
  // assignment below).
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
  // On an empty image: set the fields, make the arrays and allocate the planes. An image
  // that has planes is refused (kStsBadArgErr): they would be lost.
  void Create(int32_t width, int32_t height, int32_t planes);
  void Create(ImageSize size, int32_t planes);
  void CreateLike(const VxImage& like);
  // Allocates this image like `like` when empty, then `other` like `like` when empty.
  void CreateLike(const VxImage& like, VxImage& other);
  // Gives an Owned img as many planes as like (new planes at img's size); never shrinks.
  static void GrowPlanes(VxImage& img, const VxImage& like);

  // Band view of rows index x (bandSize.height - overlap) onward; the last band takes
  // the rest of the parent. This image must be empty (else kStsBadArgErr).
  void InitBand(const VxImage& parent, ImageSize bandSize, int32_t index, int32_t count,
                int32_t overlap);
  // Views; none copies pixels or checks its arguments against the parent. A view is valid
  // only while its parent keeps its planes. Row offsets and sizes (InitBand's first row
  // and last height, an inset's width - 2 dx) that leave int are refused (kStsSizeErr).
  VxImage GetInnerRoi(int32_t dx, int32_t dy) const;
  VxImage GetInnerRoi(int32_t border) const;
  VxImage GetRoi(int32_t x, int32_t y, int32_t w, int32_t h) const;
  VxImage GetRoi(const ImageRect& rect) const;
  VxImage GetPlane(int32_t i) const;

  // The geometry operations loop over the planes both images have. A destination too
  // small for the result, a negative border or size, and an empty source into an image
  // with planes throw IppStatus(kStsSizeErr) before anything is written. A source that
  // shares pixels with this image (itself, a view of it, its parent) is read from a copy.
  //
  // src into this image with `border` replicated pixels on every side; this image must
  // be at least src's size plus the border. Empty: no-op. A source without a row or a
  // column has nothing to replicate: refused.
  void CopyWithBorderFrom(const VxImage& src, int32_t border);
  // Transposed src into the top-left of this image (empty: allocated at src's height x
  // width). src may be this image or overlap it: the transpose is then of a copy.
  void TransposeFrom(const VxImage& src);
  // Every pixel closer than `border` to an edge takes the nearest inner pixel; a border
  // that leaves no inner pixel is refused.
  void FillBorder(int32_t border);
  float GetPixel(int32_t plane, int32_t x, int32_t y) const;
  // planes x height x width floats without gaps, plane by plane, row by row. A negative
  // size is refused (kStsSizeErr).
  void CopyToPacked(float* out) const;

  BlendArgs MakeBlendArgs(VxImage& base, float opacity);
  ImagePair MakeImagePair(VxImage& blend);
  ImagePairArgs MakeImagePairArgs(VxImage& second, int32_t n);

  // ======== Arithmetic and expressions (vx_image_arith.cpp) ========

  // Operands of an evaluation (assignment or constructor) are settled before anything is
  // allocated or written. left and right are read over the destination's size, or over
  // left's when the destination is empty (right then needs left's planes); the loop runs
  // over the planes all of them have. Refused (kStsSizeErr): an operand smaller than that
  // size, an empty operand into a destination with planes, negative sizes; with an empty
  // destination and an empty left nothing happens. Exact aliasing (a = a - b) works; any
  // other overlap with the destination is read from a copy (the out-of-place result).
  ImageExpr operator-() const&;
  ImageExpr operator+(float v) const&;
  ImageExpr operator-(float v) const&;
  ImageExpr operator*(float v) const&;
  ImageExpr operator/(float v) const&;
  ImageExpr operator+(const VxImage& img) const&;
  ImageExpr operator-(const VxImage& img) const&;
  ImageExpr operator*(const VxImage& img) const&;
  ImageExpr operator/(const VxImage& img) const&;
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
  // Nor is a temporary image, on either side, for the same reason.
  ImageExpr operator-() const&& = delete;
  ImageExpr operator+(float) const&& = delete;
  ImageExpr operator-(float) const&& = delete;
  ImageExpr operator*(float) const&& = delete;
  ImageExpr operator/(float) const&& = delete;
  ImageExpr operator+(const VxImage&) const&& = delete;
  ImageExpr operator-(const VxImage&) const&& = delete;
  ImageExpr operator*(const VxImage&) const&& = delete;
  ImageExpr operator/(const VxImage&) const&& = delete;
  ImageExpr operator+(VxImage&&) const& = delete;
  ImageExpr operator-(VxImage&&) const& = delete;
  ImageExpr operator*(VxImage&&) const& = delete;
  ImageExpr operator/(VxImage&&) const& = delete;
  ImageExpr operator+(VxImage&&) const&& = delete;
  ImageExpr operator-(VxImage&&) const&& = delete;
  ImageExpr operator*(VxImage&&) const&& = delete;
  ImageExpr operator/(VxImage&&) const&& = delete;

  void operator+=(float value);
  void operator-=(float value);
  void operator*=(float value);
  void operator/=(float value);
  // Loop over the planes both have; *= with a one-plane img multiplies every plane of this
  // image by img's plane 0. img is read over this image's size: a smaller img, or an empty
  // one on an image with planes, is refused (kStsSizeErr); on an empty image nothing happens.
  // img may be this image; an img that overlaps it otherwise is read from a copy.
  void operator+=(const VxImage& img);
  void operator-=(const VxImage& img);
  void operator*=(const VxImage& img);
  void operator/=(const VxImage& img);

  // The From forms read src over this image's size in the planes both have (an empty image
  // is first made like src). Refused (kStsSizeErr): a src smaller than this image, an
  // empty src into an image with planes, negative sizes; both empty: nothing happens. src
  // may be this image; any other overlap is read from a copy. PowFrom's passes after the
  // logarithm keep to the planes it wrote: further planes of this image are not touched.
  void CopyFrom(const VxImage& src);
  void SqrtFrom(const VxImage& src);
  void LnFrom(const VxImage& src);
  void AbsFrom(const VxImage& src);
  void PowFrom(const VxImage& src, float g);
  void CapFrom(const VxImage& src, float upper);
  void ClampBelowFrom(const VxImage& src, float t);
  void ThresholdFrom(const VxImage& src, float thrLT, float valLT, float thrGT, float valGT);

  // In place; nothing on an empty image, a negative size is refused (kStsSizeErr).
  void Sqrt();
  void Exp();
  void Ln();
  void Abs();
  void Pow(float g);
  void Threshold(float thrLT, float valLT, float thrGT, float valGT);
  void Clamp(float upper);

  // Of plane 0; NaN for an image without planes or pixels; a negative size is refused.
  float GetMin() const;
  float GetMax() const;
  void StretchRange(float lo, float hi);
  void Normalize();

  // ======== Tone curves and look-up tables (vx_image_tone.cpp) ========

  // The sigmoid From forms refuse what the arithmetic From forms refuse, before any pass.
  // They read src in their first pass only (from a copy where it overlaps this image other
  // than as itself); the passes after it keep to the planes that pass wrote, so planes of
  // this image beyond src's keep their pixels.
  void SigmoidCurve(float gain, float mid);
  void SigmoidCurveFrom(const VxImage& src, float gain, float mid);
  void SigmoidContrast(float s);
  void SigmoidContrastFrom(const VxImage& src, float s);
  // Every plane through table[trunc(v (n - 0.001))], clamped to the table. A null table
  // (kStsNullPtrErr), n < 1 or a negative size (kStsSizeErr) are refused.
  void ApplyLut(const float* table, int n);
  // Plane 0 of src through the curve into plane 0 of this image, which is not allocated
  // here: an empty image, an empty or smaller src (kStsSizeErr) and null control points
  // (kStsNullPtrErr) are refused. nLevels < 2 writes nothing. src may be this image; any
  // other overlap is read from a copy.
  void CubicLutFrom(const VxImage& src, const float* levels, const float* values, int nLevels);

  // ======== Gaussian blurs, resizing, unsharp mask (vx_image_blur.cpp) ========

  // Every plane of this = the Gaussian blur (2 ceil(radiusFactor sigma) + 1 taps) of the
  // same plane of src over this image's size; src may be this image. Refuses a src short of
  // this image's planes or size (kStsSizeErr); other overlap reads a copy. A failing kit
  // status (sigma 0 or less, an empty region) is thrown as IppStatus. With replicate false
  // the r pixels around the region are read from memory: an owned or wrapped src is refused
  // (kStsSizeErr); around a view they are the caller's to provide.
  void GaussianBlur(const VxImage& src, float sigma, int32_t radiusFactor, bool replicate);
  // The same blur, at reduced size while sigma > 4 and the shorter side > 500. Both paths
  // refuse what GaussianBlur refuses, and both blur the top-left region of this image's size
  // of a larger src, in this image's planes; src may be this image or overlap it.
  void GaussianBlurScaled(const VxImage& src, float sigma, int32_t radiusFactor);
  // Every plane of src, bilinearly resized to dstSize, into the top-left of the same plane of
  // this. Refuses a negative dstSize, a this smaller than dstSize or short of src's planes,
  // and an empty src (or one without pixels) for a this that has planes (kStsSizeErr). A src
  // sharing any pixel with the written region, itself included, is read from a copy.
  void ResizeLinearFrom(const VxImage& src, ImageSize dstSize);
  // src sharpened against its blur where it passes the threshold, into the planes both have;
  // a further plane of this keeps its pixels. Refuses a src smaller than this or empty for a
  // this with planes (kStsSizeErr); a src overlapping this in any way is read from a copy.
  void UnsharpMaskFrom(const VxImage& src, float amountPercent, float sigma, float threshold);

  // ======== Colour (vx_image_color.cpp) ========
  //
  // Planes 0-2 are one colour per pixel. Refused with IppStatus(kStsSizeErr): a source
  // (in place, this image) with fewer than three planes, empty ones included, and a
  // destination larger than its source; kStsNullPtrErr: a null matrix, weights, ref or k.

  // Any overlap is served (a shifted view reads a copy). Grows an Owned destination to
  // src's plane count; a view or wrapped one cannot grow and needs three planes
  // (kStsSizeErr).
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
  //
  // Each reads its source over this image's size. A source smaller than that, short of the
  // planes the loop reads (this image's; the box filters': the source's, which this then
  // needs), or empty for a this with planes is refused (kStsSizeErr); a window that cannot
  // be is kStsMaskSizeErr (kernels: kStsKernelSizeErr). Overlap is served: a source that
  // shares pixels with this other than as its very planes is read from a copy. The paths
  // that read pixels around the region from memory (erosion and dilation with border false,
  // box mode 2, the padded convolution with a margin below the radius) refuse an owned or
  // wrapped source (kStsSizeErr); around a view those pixels are the caller's to provide.

  void ConvolveSeparable(const VxImage& src, const Kernel1D& k);
  // this = the convolution of padded inset by margin; a negative margin, or one that leaves
  // no interior or overflows, is refused (kStsSizeErr).
  void ConvolveSeparablePadded(const VxImage& padded, const Kernel1D& k, int margin);
  void MinFilterFrom(const VxImage& src, int r);
  void MaxFilterFrom(const VxImage& src, int r);
  void ErodeFrom(const VxImage& src, const unsigned char* mask, int k, bool border);
  void DilateFrom(const VxImage& src, const unsigned char* mask, int k, bool border);
  void BoxFilterFrom(const VxImage& src, int r);
  // Modes 1 (constant), 2 (in memory), 3 (replicate); another mode is std::invalid_argument.
  // Only the planes the box wrote are divided.
  void BoxFilterBorderFrom(const VxImage& src, int r, int mode, float value, bool divide);
  // The later passes filter only the planes the first one wrote.
  void BoxGaussianBlurFrom(const VxImage& src, float sigma, int n);
  void GuidedFilterFrom(const VxImage& I, int r, float eps);

  // ======== High-pass filters (vx_image_recursive.cpp) ========

  // this = 0.5 + 0.5 (src - blur). Refuses a src smaller than this, with another plane count,
  // or empty for a this with planes (kStsSizeErr); src may be this, other overlap reads a copy.
  void HighPassFrom(const VxImage& src, float sigma);
  // Plane 0 of this = src - blur + 0.5, the other planes the blur (radius factor k). Refuses a
  // this whose first plane is src's (kStsBadArgErr), and a src short of this image's planes
  // or size, or empty for a this with planes (kStsSizeErr); other overlap reads a copy.
  void HighPassFilterPs(const VxImage& src, float sigma, int k);

  // ======== Local auto levels (engine/local_levels.cpp) ========
  //
  // Plane 0 is levelled; further planes of the destination take the source's. Refused with
  // IppStatus before anything is written: a destination with planes but not the result's
  // size or with more planes than src, or an empty src into it (kStsSizeErr; empty into
  // empty does nothing); a negative radius or one whose square overflows an int
  // (kStsMaskSizeErr); radius 0 where a Gaussian follows (kStsKernelSizeErr). The
  // destination may be src itself; one sharing other pixels with src is served from a copy.

  // Full size; radius 0 refused.
  void LocalAutoLevels(const VxImage& src, int32_t radius, bool detail);
  // (W - 2r - 8) x (H - 2r - 8); a source without room for a pixel of it throws
  // NO_MEMORY_ERROR. Radius 0 refused with detail only.
  void LocalAutoLevelsIpp(const VxImage& src, int32_t radius, bool detail);
  // Full size; both truncated radii of the passes that run are checked before the first.
  void LocalAutoLevelsTwoRadius(const VxImage& src, float radius1, float opacity1,
                                float radius2, float opacity2);

  // ======== Blends and compositions (engine/blends.cpp) ========
  //
  // Every operand has exactly the destination's size (an empty destination takes the base's,
  // the blend's for linear light, src's for the tonal range). An empty operand, another
  // size or a plane count outside the rules below throws IppStatus(kStsSizeErr), a null
  // image in the record kStsNullPtrErr, before anything is written.

  // Plane 0 = overlay(base, blend) by the row kernel; any aliasing is served.
  void BlendModeOverlay(const VxImage& base, const VxImage& blend);
  // Every plane; the blend has this image's plane count, the base that count or one. The
  // base may share pixels with this image (it is copied first), the blend may not
  // (kStsBadArgErr).
  void BlendModeOverlayIpp(const VxImage& base, const VxImage& blend);
  // As BlendModeOverlayIpp, copying nothing: either image sharing a pixel with this one
  // throws kStsBadArgErr.
  void BlendModeOverlayPair(const ImagePair& pair);
  // One plane count for all three. The base sharing a pixel with this image throws
  // kStsBadArgErr; the blend may (read from a copy unless it is this image's planes).
  void BlendModeLinearLight(const BlendArgs& args);
  // Plane 0 only; this image must have planes (kStsSizeErr). Any aliasing of p, q and this
  // image is served.
  void AlphaComposeFrom(const VxImage& p, const VxImage& q, float alpha);
  void AlphaCompose(const VxImage& q, float alpha);
  // This image has src's plane count, other one plane or that count. Other may share pixels
  // with this image (it is copied first); src may not (kStsBadArgErr).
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

// Third-order recursive Gaussian (vx_image_recursive.cpp); dst may be src, other overlap
// reads a copy. Refuses a src short of dst's planes or size, or empty for a dst with planes
// (kStsSizeErr), and a sigma whose coefficients cannot run (kStsBadArgErr).
void RecursiveGaussianBlur(VxImage& dst, const VxImage& src, double sigma);
