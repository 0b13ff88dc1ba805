// The operand contract of the engine's operations on images, one row per operation: every
// misuse of its operands is either refused with nothing changed or served with the
// out-of-place result.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/mask_sources.h"
#include "engine/strip_driver.h"
#include "engine/tone_mask.h"
#include "image/vx_image.h"
#include "tests/support/operand_contract.h"

namespace {

using contract::OperandRule;
using contract::Operation;
using contract::Outcome;

// An operand of the destination's size exactly (a larger one is refused too), with every
// plane the operation reads.
OperandRule Exact(int32_t planes) {
  OperandRule r;
  r.planes = planes;
  r.fixedPlanes = true;
  r.exactSize = true;
  return r;
}

OperandRule Apart(OperandRule r) {
  r.apart = true;
  return r;
}

using Run = std::function<void(VxImage&, const VxImage&, const VxImage&)>;

Operation Row(const char* name, int32_t dstPlanes, OperandRule a, OperandRule b, Run run) {
  Operation op;
  op.name = name;
  op.dstPlanes = dstPlanes;
  op.a = a;
  op.b = b;
  op.run = std::move(run);
  return op;
}

std::vector<Operation> Blends() {
  const Run overlayIpp = [](VxImage& d, const VxImage& base, const VxImage& blend) {
    d.BlendModeOverlayIpp(base, blend);
  };
  const Run tonalRange = [](VxImage& d, const VxImage& src, const VxImage& other) {
    d.TonalRangeBlendFrom(src, other, 0.2f, 0.5f, 0.9f);
  };
  std::vector<Operation> ops;
  ops.push_back(Row("BlendModeOverlay", 1, Exact(1), Exact(1),
                    [](VxImage& d, const VxImage& base, const VxImage& blend) {
                      d.BlendModeOverlay(base, blend);
                    }));
  ops.push_back(Row("BlendModeOverlayIpp", 3, Exact(3), Apart(Exact(3)), overlayIpp));
  ops.push_back(Row("BlendModeOverlayIpp with a one-plane base", 3, Exact(1), Apart(Exact(3)),
                    overlayIpp));
  // A one-plane base needs a destination with the blend's planes already.
  ops.back().emptyDstServed = false;
  ops.push_back(Row("BlendModeOverlayPair", 3, Apart(Exact(3)), Apart(Exact(3)),
                    [](VxImage& d, const VxImage& base, const VxImage& blend) {
                      d.BlendModeOverlayPair(
                          const_cast<VxImage&>(base).MakeImagePair(const_cast<VxImage&>(blend)));
                    }));
  // a is the blend, b the base.
  ops.push_back(Row("BlendModeLinearLight", 3, Exact(3), Apart(Exact(3)),
                    [](VxImage& d, const VxImage& blend, const VxImage& base) {
                      d.BlendModeLinearLight(const_cast<VxImage&>(blend).MakeBlendArgs(
                          const_cast<VxImage&>(base), 0.6f));
                    }));
  // The compositions never allocate.
  ops.push_back(Row("AlphaComposeFrom", 1, Exact(1), Exact(1),
                    [](VxImage& d, const VxImage& p, const VxImage& q) {
                      d.AlphaComposeFrom(p, q, 0.3f);
                    }));
  ops.back().emptyDstServed = false;
  ops.push_back(Row("AlphaCompose", 1, Exact(1), OperandRule{},
                    [](VxImage& d, const VxImage& q, const VxImage&) { d.AlphaCompose(q, 0.3f); }));
  ops.back().emptyDstServed = false;
  // a is the source, which must lie apart; b the other image, which may be the destination.
  ops.push_back(Row("TonalRangeBlendFrom", 3, Apart(Exact(3)), Exact(3), tonalRange));
  ops.push_back(Row("TonalRangeBlendFrom with a one-plane other", 3, Apart(Exact(3)), Exact(1),
                    tonalRange));
  return ops;
}

std::vector<Operation> LocalLevels() {
  std::vector<Operation> ops;
  for (bool detail : {false, true}) {
    Operation op;
    op.name = detail ? "LocalAutoLevels with detail" : "LocalAutoLevels";
    op.a = Exact(1);
    op.run = [detail](VxImage& d, const VxImage& src, const VxImage&) {
      d.LocalAutoLevels(src, 2, detail);
    };
    ops.push_back(op);
  }
  for (bool detail : {false, true}) {
    Operation op;
    op.name = detail ? "LocalAutoLevelsIpp with detail" : "LocalAutoLevelsIpp";
    // The result covers the source's inner frame, r + 4 pixels in from every side.
    op.size = {13, 11};
    op.a = Exact(1);
    op.a.size = {25, 23};
    op.run = [detail](VxImage& d, const VxImage& src, const VxImage&) {
      d.LocalAutoLevelsIpp(src, 2, detail);
    };
    ops.push_back(op);
  }
  {
    Operation op;
    op.name = "LocalAutoLevelsTwoRadius";
    op.a = Exact(1);
    op.run = [](VxImage& d, const VxImage& src, const VxImage&) {
      d.LocalAutoLevelsTwoRadius(src, 2.5f, 0.7f, 1.5f, 0.4f);
    };
    ops.push_back(op);
  }
  return ops;
}

// The mask source of one strip, every mode.
std::vector<Operation> MaskSources() {
  std::vector<Operation> ops;
  for (int32_t mode = FirstChannel; mode <= WeightedRms; ++mode) {
    Operation op;
    op.name = "ComputeMaskSourceRegion mode " + std::to_string(mode);
    op.size = {21, 10};
    op.a.planes = 3;
    // Two planes are a defined case (no third plane is read).
    op.emptyDstServed = false;
    op.run = [mode](VxImage& mask, const VxImage& src, const VxImage&) {
      MaskSourceContext ctx{mode};
      ComputeMaskSourceRegion(const_cast<VxImage&>(src), mask, &ctx);
    };
    ops.push_back(op);
  }
  return ops;
}

std::vector<Operation> Pipeline() {
  std::vector<Operation> ops;
  {
    // Four tiles: the destination strips are cut in parallel.
    Operation op;
    op.name = "DoMP";
    op.size = {36, 215};
    op.a.planes = 3;
    op.emptyDstServed = false;
    // Strips have the source's size: a larger destination receives them in its top-left
    // corner, a smaller one cannot hold them. An empty source has no rows: no strip runs.
    op.overrides = {{"a empty", Outcome::kServed},
                    {"a one column narrower", Outcome::kServed},
                    {"a one row shorter", Outcome::kServed},
                    {"a larger", Outcome::kRefused},
                    {"destination inside a", Outcome::kRefused}};
    op.run = [](VxImage& mask, const VxImage& src, const VxImage&) {
      MaskSourceContext ctx{Luma};
      DoMP(const_cast<VxImage&>(src), mask, ComputeMaskSourceRegion, &ctx);
    };
    ops.push_back(op);
  }
  for (bool stretch : {false, true}) {
    Operation op;
    op.name = stretch ? "ComputeToneMask with stretch" : "ComputeToneMask";
    op.size = {36, 215};
    op.a.planes = 3;
    op.a.exactSize = true;
    op.emptyDstServed = false;
    op.run = [stretch](VxImage& mask, const VxImage& src, const VxImage&) {
      static const float curve[11] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f,
                                      0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
      ToneMaskJob job{const_cast<VxImage*>(&src), &mask, curve, 6.0f, 1.5f, ChromaGreen,
                      stretch, 1};
      ComputeToneMask(job);
    };
    ops.push_back(op);
  }
  return ops;
}

TEST(OperandContract, Blends) { contract::CheckContract(Blends()); }
TEST(OperandContract, LocalAutoLevels) { contract::CheckContract(LocalLevels()); }
TEST(OperandContract, MaskSources) { contract::CheckContract(MaskSources()); }
TEST(OperandContract, StripDriverAndPipeline) { contract::CheckContract(Pipeline()); }

}  // namespace
