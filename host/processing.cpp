// The processing entry: host buffers in, tonal mask out.
#include "host/processing.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "engine/mask_sources.h"
#include "engine/tone_mask.h"
#include "host/pixel_transfer.h"
#include "host/run_team.h"

void ProcessImage(HostImageDesc* desc, const FilterSettings* settings) {
  // Refused before anything is allocated or read: the transfer would move nothing and the
  // engine would run on unread pixels.
  if (desc->depthCode < 0 || desc->depthCode > 2)
    throw std::invalid_argument("ProcessImage: depthCode must be 0 (8-bit), 1 (16-bit) or 2 (float)");
  if (desc->planes < 1)
    throw std::invalid_argument("ProcessImage: the input needs at least one plane");
  KitInit();
  // Before the images: the team's threads are made while their stacks still fit the
  // address space, and every region of the run reuses them.
  const RunTeam team;
  // The strip temporaries of the transfer are reused from strip to strip; none outlives
  // the run.
  struct BlockReuseScope {
    BlockReuseScope() noexcept { KitBeginBlockReuse(); }
    ~BlockReuseScope() { KitEndBlockReuse(); }
  } blockReuse;
  if (desc->planes >= 3) desc->planes = 3;

  VxImage source(desc->width, desc->height, desc->planes);
  VxImage mask(desc->width, desc->height, 1);
  // The kit refuses these silently, which would leave the source unread and the output
  // unwritten while the call reports success.
  if (desc->inputPixels == nullptr || desc->outputPixels == nullptr)
    throw std::invalid_argument("ProcessImage: a pixel buffer is missing");
  if (desc->inputStep <= 0 || desc->outputStep <= 0)
    throw std::invalid_argument("ProcessImage: row steps must be positive");
  mask.ReadHostInput(source, false, *desc);

  auto curve = std::make_unique<float[]>(11);
  std::copy(settings->curve, settings->curve + 11, curve.get());
  // Scripts can set any integer; an unknown source would leave the mask unwritten.
  const bool knownSource = settings->maskSource >= FirstChannel && settings->maskSource <= WeightedRms;
  int32_t maskSource = knownSource ? settings->maskSource : int32_t(Luma);
  // Two host planes are grey and transparency: every source is the grey plane's, as for
  // one plane (the green channel would otherwise read the transparency).
  if (desc->planes == 2) maskSource = FirstChannel;
  ToneMaskJob job{&source,           &mask,
                  curve.get(),       settings->contrast,
                  settings->feather, maskSource,
                  settings->autoLevels, settings->kernelType};
  ComputeToneMask(job);
  curve.reset();

  Post(mask, source, 0.0f, false, *desc, false);
}
