#!/usr/bin/env python3
"""A bitwise CRC over bytes, one line per case: width flags poly init final byte...

Reflected (flags bit 0): the register shifts right and the polynomial is given bit-reversed;
normal: the byte enters at the top. Prints the result of each case on its own line.
"""
import sys


def crc(width, flags, poly, init, final, data):
    top = 1 << (width - 1)
    mask = (1 << width) - 1
    r = init & mask
    for b in data:
        if flags & 1:
            r ^= b
            for _ in range(8):
                r = (r >> 1) ^ poly if r & 1 else r >> 1
        else:
            r ^= b << (width - 8)
            for _ in range(8):
                r = ((r << 1) ^ poly) & mask if r & top else (r << 1) & mask
    return (r ^ final) & mask


def main():
    with open(sys.argv[1]) as f, open(sys.argv[2], "w") as out:
        for line in f:
            v = [int(x) for x in line.split()]
            print(crc(v[0], v[1], v[2], v[3], v[4], v[5:]), file=out)


if __name__ == "__main__":
    main()
