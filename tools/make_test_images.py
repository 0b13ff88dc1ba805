#!/usr/bin/env python3
"""Writes small test images for the stand-in host into OUTDIR: ramps and colour patches
as 8-bit and 16-bit RGB (P6), 8-bit and 16-bit grey (P5), and RGB and grey PFM.
250 x 240 pixels: enough rows for the parallel bands, a width that leaves vector tails."""
import os
import struct
import sys

WIDTH, HEIGHT = 250, 240


def rgb(x, y):
    """A colour in [0, 1]^3: ramps in the top half, patches in the bottom half."""
    if y < HEIGHT // 2:
        t = x / (WIDTH - 1)
        return (t, (t + y / HEIGHT) % 1.0, 1.0 - t)
    patches = [(0.9, 0.1, 0.1), (0.1, 0.8, 0.2), (0.15, 0.2, 0.85), (0.95, 0.9, 0.2),
               (0.5, 0.5, 0.5), (0.05, 0.05, 0.05), (0.98, 0.98, 0.98), (0.6, 0.3, 0.7)]
    return patches[(x * 4 // WIDTH) + 4 * ((y - HEIGHT // 2) * 2 // (HEIGHT - HEIGHT // 2))]


def pixels(channels):
    for y in range(HEIGHT):
        for x in range(WIDTH):
            r, g, b = rgb(x, y)
            yield (r, g, b) if channels == 3 else (0.3 * r + 0.59 * g + 0.11 * b,)


def write_pnm(path, channels, maxval):
    fmt = ">H" if maxval > 255 else "B"
    body = b"".join(struct.pack(fmt, round(v * maxval)) for px in pixels(channels) for v in px)
    with open(path, "wb") as f:
        f.write(b"P6" if channels == 3 else b"P5")
        f.write(f"\n{WIDTH} {HEIGHT}\n{maxval}\n".encode())
        f.write(body)


def write_pfm(path, channels):
    all_pixels = list(pixels(channels))
    rows = [all_pixels[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)]
    with open(path, "wb") as f:
        f.write(b"PF" if channels == 3 else b"Pf")
        f.write(f"\n{WIDTH} {HEIGHT}\n-1.0\n".encode())
        for row in reversed(rows):  # bottom row first
            f.write(b"".join(struct.pack("<f", v) for px in row for v in px))


def main(argv):
    out = argv[1] if len(argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_pnm(os.path.join(out, "rgb8.ppm"), 3, 255)
    write_pnm(os.path.join(out, "rgb16.ppm"), 3, 65535)
    write_pnm(os.path.join(out, "grey8.pgm"), 1, 255)
    write_pnm(os.path.join(out, "grey16.pgm"), 1, 65535)
    write_pfm(os.path.join(out, "rgb.pfm"), 3)
    write_pfm(os.path.join(out, "grey.pfm"), 1)


if __name__ == "__main__":
    main(sys.argv)
