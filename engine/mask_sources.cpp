// The mask-source routine. Each mode is a fixed sequence of whole-strip operations; the
// sequence fixes the rounding of every step, so it is not folded into fewer passes.
#include "engine/mask_sources.h"

#include "image/operands.h"

const float RgbToYCoCgTwist[3][4] = {
    {0.25f, 0.5f, 0.25f, 0.0f},
    {-0.25f, 0.5f, -0.25f, 0.0f},
    {0.5f, 0.0f, -0.5f, 0.0f},
};

namespace {

bool ReadsThirdPlane(int32_t mode) {
  return mode != FirstChannel && mode != RedChannel && mode != GreenChannel;
}

// The mode actually run on a source with this many planes.
int32_t EffectiveMode(int32_t requested, int32_t planes) {
  if (planes == 1) return FirstChannel;
  if (planes == 2 && ReadsThirdPlane(requested) && requested >= 0 && requested <= WeightedRms)
    return FirstChannel;
  return requested;
}

void CopyPlaneInto(VxImage& mask, const VxImage& source, int32_t plane) {
  VxImage src = source.GetPlane(plane);
  mask.CopyFrom(src);
}

void FromYCoCg(int32_t mode, const VxImage& source, VxImage& mask) {
  VxImage t;
  t.ColorTwistFrom(source, RgbToYCoCgTwist);
  switch (mode) {
    case Luma: {
      VxImage t0 = t.GetPlane(0);
      mask.CopyFrom(t0);
      break;
    }
    case ChromaEnergy: {
      VxImage t1 = t.GetPlane(1);
      VxImage t2 = t.GetPlane(2);
      VxImage s;
      s = t2 * t2;
      mask = t1 * t1;
      mask += s;
      mask *= 4.0f;
      mask.CapFrom(mask, 1.0f);
      break;
    }
    case ChromaGreen: {
      VxImage t1 = t.GetPlane(1);
      mask = t1 + 0.5f;
      break;
    }
    case ChromaOrange: {
      VxImage t2 = t.GetPlane(2);
      mask = t2 + 0.5f;
      break;
    }
    default:
      break;
  }
}

void FromLab(int32_t mode, const VxImage& source, VxImage& mask) {
  VxImage t;
  t.RgbToLabFrom(source);
  switch (mode) {
    case LabLightness: {
      VxImage t0 = t.GetPlane(0);
      mask = t0 / 100.0f;
      break;
    }
    case LabA: {
      VxImage t1 = t.GetPlane(1);
      mask = t1 + 87.0f;
      mask /= 186.0f;
      break;
    }
    case LabB: {
      VxImage t2 = t.GetPlane(2);
      mask = t2 + 108.0f;
      mask /= 203.0f;
      break;
    }
    default:
      break;
  }
}

void WeightedRootMeanSquare(const VxImage& source, VxImage& mask) {
  VxImage s;
  s = source * source;
  VxImage s0 = s.GetPlane(0);
  VxImage s1 = s.GetPlane(1);
  VxImage s2 = s.GetPlane(2);
  s0 *= 2.0f;
  s1 *= 3.0f;
  mask = s0 + s1;
  mask += s2;
  mask /= 6.0f;
  mask.Sqrt();
}

}  // namespace

void ComputeMaskSourceRegion(VxImage& source, VxImage& maskStrip, void* context) {
  // Once per strip of every filter run: comparisons only, nothing allocated or copied. Every
  // mode reads the source into a temporary (or through CopyFrom) before it writes the mask,
  // so a mask that shares pixels with the source still gets the out-of-place result.
  operands::RequireNotNull(context);
  operands::RequireShape(maskStrip);
  operands::RequireNotEmpty(maskStrip);
  operands::RequireNotEmpty(source);
  operands::RequireCovers(source, 1, maskStrip.Size());
  if (operands::NothingToWrite(maskStrip)) return;
  const auto* ctx = static_cast<const MaskSourceContext*>(context);
  const int32_t mode = EffectiveMode(ctx->maskSource, source.planes);
  VxImage mask = maskStrip.GetPlane(0);
  switch (mode) {
    case FirstChannel:
    case RedChannel:
      CopyPlaneInto(mask, source, 0);
      break;
    case GreenChannel:
      CopyPlaneInto(mask, source, 1);
      break;
    case BlueChannel:
      CopyPlaneInto(mask, source, 2);
      break;
    case Luma:
    case ChromaEnergy:
    case ChromaGreen:
    case ChromaOrange:
      FromYCoCg(mode, source, mask);
      break;
    case LabLightness:
    case LabA:
    case LabB:
      FromLab(mode, source, mask);
      break;
    case WeightedRms:
      WeightedRootMeanSquare(source, mask);
      break;
    default:
      // Not a mask source: the strip keeps what it held.
      break;
  }
}
