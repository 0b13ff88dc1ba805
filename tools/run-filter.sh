#!/usr/bin/env bash
# Builds the release module and the stand-in host, makes the sample picture (ramps and
# colour patches) and runs the filter on it with a linear tone curve on the luma, so the
# mask follows the picture's brightness. Extra arguments go to tessarin-host (e.g. --set).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target tessarin tessarin-host tessarin-sample

bin=build/release/bin
out=build/release/sample
mkdir -p "$out"
"$bin/tessarin-sample" "$out/sample.ppm"
"$bin/tessarin-host" \
  --set ZZZ1=0 --set ZZZ2=0.1 --set ZZZ3=0.2 --set ZZZ4=0.3 --set ZZZ5=0.4 --set ZZZ6=0.5 \
  --set ZZZ7=0.6 --set ZZZ8=0.7 --set ZZZ9=0.8 --set ZZ10=0.9 --set ZZ11=1 \
  --set MASK=1 --set FTHR=1.5 \
  "$@" "$out/sample.ppm" "$out/sample_mask.pgm"

echo "input: $out/sample.ppm"
echo "mask:  $out/sample_mask.pgm"
