#!/usr/bin/env python3
"""Oracle of the scroll arithmetic in 32-bit floats.

Input lines: "track page count position" (a vertical bar whose top is 10 and whose height is the
track length) or "bcd value" (a BCD pattern). Output, one line each: thumb size, travel, thumb
top and bottom, the zones before and after (top, bottom; 9999 when empty), the position the
placed thumb stands for (-1 without travel); or the BCD pattern's decimal value.
"""
import sys

import numpy as np

NO_ROOM = 9999
TOP = 10


def f32_muldiv(a, b, c):
    return int(np.float32(a) * np.float32(b) / np.float32(c))


def bar(track, page, count, position):
    bottom = TOP + track - 1
    n = page if count < page else count
    thumb = 0
    if n != 0:
        thumb = f32_muldiv(track, page, n)
    thumb = max(thumb, 16)
    travel = track - thumb
    p = min(position, n - 1)
    p = max(p, 0)
    offset = 0 if p == 0 or n <= page else f32_muldiv(p, travel, n - page)
    t = TOP + offset
    if t < TOP:
        t = TOP
    elif t + thumb - 1 > bottom:
        t = bottom - thumb + 1
    tb = min(t + thumb - 1, bottom)
    before = (TOP, t - 1) if t - 1 >= TOP else (NO_ROOM, NO_ROOM)
    after = (tb + 1, bottom) if bottom >= tb + 1 else (NO_ROOM, NO_ROOM)
    drag = f32_muldiv(t - TOP, n - page, travel) if travel > 0 else -1
    return [thumb, travel, t, tb, before[0], before[1], after[0], after[1], drag]


def main():
    with open(sys.argv[1]) as src, open(sys.argv[2], "w") as out:
        for line in src:
            f = line.split()
            if not f:
                continue
            if f[0] == "bcd":
                out.write(str(int(f"{int(f[1]):x}")) + "\n")
            else:
                out.write(" ".join(str(v) for v in bar(*map(int, f))) + "\n")


if __name__ == "__main__":
    main()
