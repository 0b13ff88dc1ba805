// The parallel strip driver.
#include "engine/strip_driver.h"

#include "image/parallel_for.h"

int TileCount(int height) { return height >= 200 ? 4 : 1; }

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

void DoMP(VxImage& source, VxImage& destination, StripCallback callback, void* context) {
  const int tiles = TileCount(source.height);
  const ImageSize tileSize{source.width, CeilDiv(source.height, tiles)};
  const ImageSize stripSize{source.width, kStripRows};
  tessarin::ParallelFor(0, tiles, [&](int t) {
    VxImage srcTile;
    srcTile.InitBand(source, tileSize, t, tiles, 0);
    VxImage dstTile;
    dstTile.InitBand(destination, tileSize, t, tiles, 0);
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
