// The parallel strip driver.
#include "engine/strip_driver.h"

#include "image/operands.h"
#include "image/parallel_for.h"

int TileCount(int height) { return height >= 200 ? 4 : 1; }

// Without a + b - 1, which leaves int for heights near its limit.
int CeilDiv(int a, int b) { return a / b + (a % b > 0 ? 1 : 0); }

void DoMP(VxImage& source, VxImage& destination, StripCallback callback, void* context) {
  operands::RequireShape(source);
  operands::RequireShape(destination);
  if (source.height > 0) {
    if (callback == nullptr) operands::Refuse(kStsNullPtrErr);
    // A destination without planes would hand the routine strips it cannot write.
    operands::RequireNotEmpty(destination);
    operands::RequireCovers(destination, 0, source.Size());
  }
  // Both sides are cut into strips of the source's size: a larger destination is written
  // in its top-left region.
  VxImage dst = destination.GetRoi(0, 0, source.width, source.height);
  // The strips of one call are the same rows of both images, so destination plane i may be
  // source plane i; any other shared pixel (a destination a row below the source, crossed
  // planes) would be written by one strip before another reads it: read a copy.
  const operands::Source src(source, source.planes, source.Size(), dst, dst.planes, true);

  const int tiles = TileCount(source.height);
  const ImageSize tileSize{source.width, CeilDiv(source.height, tiles)};
  const ImageSize stripSize{source.width, kStripRows};
  tessarin::ParallelFor(0, tiles, [&](int t) {
    VxImage srcTile;
    srcTile.InitBand(*src, tileSize, t, tiles, 0);
    VxImage dstTile;
    dstTile.InitBand(dst, tileSize, t, tiles, 0);
    const int strips = CeilDiv(srcTile.height, kStripRows);
    for (int j = 0; j < strips; ++j) {
      VxImage srcStrip;
      srcStrip.InitBand(srcTile, stripSize, j, strips, 0);
      VxImage dstStrip;
      dstStrip.InitBand(dstTile, stripSize, j, strips, 0);
      callback(srcStrip, dstStrip, context);
    }
  });
}
