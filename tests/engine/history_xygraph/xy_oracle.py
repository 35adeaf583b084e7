#!/usr/bin/env python3
"""The X-Y graph's value-to-pixel mapping: for each input line "rawX rawY xMin xMax yMin yMax
xLength yLength left bottom" (signed 32-bit values) the pixel "px py" of the point: offsets
(v - min) * length / (max - min) truncated toward zero, unclamped, then (left + x, bottom - y).

Usage: xy_oracle.py IN OUT
"""
import sys


def offset(v, lo, hi, length):
    if hi <= lo:
        return 0
    n = (v - lo) * length
    q = abs(n) // (hi - lo)
    return -q if n < 0 else q


def main():
    src, out = sys.argv[1], sys.argv[2]
    lines = []
    with open(src) as f:
        for line in f:
            w = [int(s) for s in line.split()]
            if len(w) != 10:
                continue
            x, y, x0, x1, y0, y1, xl, yl, left, bottom = w
            lines.append(f"{left + offset(x, x0, x1, xl)} {bottom - offset(y, y0, y1, yl)}")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
