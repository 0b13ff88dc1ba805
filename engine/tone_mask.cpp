// The tone-mask pipeline.
#include "engine/tone_mask.h"

#include "engine/curve_basis.h"
#include "engine/mask_sources.h"
#include "engine/strip_driver.h"

namespace {

constexpr int kCurveEntries = 1024;

// The strips allocate and free the same temporaries hundreds of times; the kit keeps those
// blocks for reuse during the call and frees them when it ends, however it ends.
class BlockReuseScope {
 public:
  BlockReuseScope() noexcept { KitBeginBlockReuse(); }
  ~BlockReuseScope() { KitEndBlockReuse(); }
  BlockReuseScope(const BlockReuseScope&) = delete;
  BlockReuseScope& operator=(const BlockReuseScope&) = delete;
};

}  // namespace

void ComputeToneMask(ToneMaskJob& job) {
  KitInit();
  const BlockReuseScope reuse;
  VxImage curve(kCurveEntries, 1, 1);
  const CurveBasis& table = job.kernelType == 1 ? LinearCurveBasis : GaussianCurveBasis;
  // Wrapped over the constant table; nothing writes through it.
  VxImage basis(const_cast<float*>(&table.entries[0][0]),
                ImageSize{kCurveBasisColumns, kCurveBasisRows}, 1);
  MatrixTimesVector32f(basis.data[0], basis.steps[0], int(sizeof(float)), kCurveBasisColumns,
                       kCurveBasisRows, job.curve, int(sizeof(float)), kCurveBasisColumns,
                       curve.data[0], int(sizeof(float)));
  curve.Clamp(1.0f);
  curve.SigmoidContrast(0.1f * job.contrast);

  MaskSourceContext context{job.maskSource};
  DoMP(*job.source, *job.mask, ComputeMaskSourceRegion, &context);

  VxImage& mask = *job.mask;
  if (job.autoLevels) {
    const float lo = mask.GetMin();
    const float hi = mask.GetMax();
    mask.StretchRange(lo, hi);
  }
  mask.ApplyLut(curve.data[0], kCurveEntries);
  if (job.feather > 0.0f) mask.GaussianBlur(mask, job.feather, 4, true);
}
