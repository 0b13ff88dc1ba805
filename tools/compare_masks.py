#!/usr/bin/env python3
"""Compares two masks written by tessarin-host (PGM P5 or PFM Pf).

  compare_masks.py A B      exit 0 when both have the same size and type and every
                            sample differs by at most one unit (integer samples) or
                            1e-5 (float samples); prints the largest difference.
                            A mask of one value throughout fails too: it would show
                            nothing of the filter.
"""
import struct
import sys


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end].decode("ascii"))
        at = end
    at += 1  # one whitespace byte ends the header
    magic, width, height, last = fields[0], int(fields[1]), int(fields[2]), fields[3]
    count = width * height
    if magic == "P5":
        wide = int(last) > 255
        fmt = f">{count}H" if wide else f"{count}B"
        return magic, width, height, list(struct.unpack_from(fmt, data, at)), 1
    if magic == "Pf":
        order = "<" if float(last) < 0 else ">"
        return magic, width, height, list(struct.unpack_from(f"{order}{count}f", data, at)), 1e-5
    raise SystemExit(f"{path}: unsupported format {magic}")


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    a, b = read(argv[1]), read(argv[2])
    if a[:3] != b[:3]:
        print(f"different images: {a[:3]} and {b[:3]}")
        return 1
    worst = max((abs(x - y) for x, y in zip(a[3], b[3])), default=0)
    differing = sum(1 for x, y in zip(a[3], b[3]) if x != y)
    low, high = min(a[3]), max(a[3])
    print(f"{a[1]}x{a[2]} {a[0]} mask in [{low:g}, {high:g}]: {differing} samples differ, "
          f"largest difference {worst:g}")
    return 0 if worst <= a[4] and low != high else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
