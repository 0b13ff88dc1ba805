// DoMP: runs a strip routine over a source and a destination image of the same size, in
// 1 tile (under 200 rows) or 4 tiles processed in parallel, each tile cut into strips of
// at most 10 rows handed to the routine top to bottom.
#pragma once

#include "image/vx_image.h"

// Called once per strip pair (source strip first). It may read the source strip and
// read and write the destination strip, keeps neither view, and shares nothing writable.
using StripCallback = void (*)(VxImage& sourceStrip, VxImage& destinationStrip, void* context);

// An exception thrown by the routine on any strip ends the run; it reaches the caller
// unchanged (from a worker, after the parallel loop has ended), and no view is left behind.
// Refused before any strip runs (IppStatus): a negative size, or, for a source with rows, a
// destination without planes or smaller than the source (kStsSizeErr) and a null callback
// (kStsNullPtrErr). A larger destination is written in its top-left region of the source's
// size. Destination plane i may be source plane i; any other shared pixel reads a copy of
// the source. A source of 0 rows calls nothing.
void DoMP(VxImage& source, VxImage& destination, StripCallback callback, void* context);

// Rows of every strip but a tile's last; the host transfer cuts its strips the same way.
inline constexpr int kStripRows = 10;

// Number of bands a height is cut into (4 from 200 rows) and the rows of all but the last.
int TileCount(int height);
int CeilDiv(int a, int b);
