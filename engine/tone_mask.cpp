// The tone-mask pipeline.
#include "engine/tone_mask.h"

#include "engine/curve_basis.h"
#include "engine/mask_sources.h"
#include "engine/strip_driver.h"
#include "image/operands.h"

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
  operands::RequireNotNull(job.source);
  operands::RequireNotNull(job.mask);
  operands::RequireNotNull(job.curve);
  const VxImage& source = *job.source;
  VxImage& mask = *job.mask;
  // The mask source fills the mask over the source's size and every later step runs over
  // the mask's: the two sizes must be the same (each covers the other).
  operands::RequireNotEmpty(source);
  operands::RequireNotEmpty(mask);
  operands::RequireCovers(source, 1, mask.Size());
  operands::RequireCovers(mask, 1, source.Size());
  // Plane 0 is the mask; the stretch, the look-up and the feather leave other planes alone.
  VxImage firstPlane;
  VxImage& target = operands::LeadingPlanes(mask, 1, firstPlane);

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
  DoMP(*job.source, target, ComputeMaskSourceRegion, &context);

  if (job.autoLevels) {
    const float lo = target.GetMin();
    const float hi = target.GetMax();
    target.StretchRange(lo, hi);
  }
  target.ApplyLut(curve.data[0], kCurveEntries);
  if (job.feather > 0.0f) target.GaussianBlur(target, job.feather, 4, true);
}
