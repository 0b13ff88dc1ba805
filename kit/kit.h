// The imaging kit: plain C functions over raw planes. Every operation takes one
// pointer and one byte step per plane and an ImageSize region, returns an IppStatus,
// and never throws. Arguments are checked in a fixed order (null, size, step, then
// the operation's own checks); an error writes nothing, a warning writes the result.
#pragma once

#include "kit/kit_types.h"
#include "kit/kit_core.h"
#include "kit/kit_arith.h"
#include "kit/kit_math.h"
#include "kit/kit_lut.h"
#include "kit/kit_gaussian.h"
#include "kit/kit_resize.h"
#include "kit/kit_color.h"
#include "kit/kit_convert.h"
#include "kit/kit_filters.h"
#include "kit/kit_iir.h"
#include "kit/kit_misc.h"
