// The sample picture the run-filter script feeds to the filter: ramps and colour patches,
// which show a tonal mask best.
#pragma once

#include "standin_host/image_io.h"

// A 16-bit RGB image (host scale 32768): the top half a grey ramp from black to white left
// to right over a hue sweep, the bottom half twelve colour patches at three brightnesses.
HostImage MakeSampleImage(int width = 384, int height = 256);

