"""The conversion forms of the macro numeric entry, one line each, as 8 hex digits.

Input lines: "P kind type raw" (a typed parameter), "E kind type value" (the entered value of a
typed input macro), "R kind type word" (a typed output result), "U type raw" (an untyped
parameter), "UR type word" (an untyped result); numbers in hex.
"""
import math
import struct
import sys

M32 = 0xFFFFFFFF


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= M32
    return v - 0x100000000 if v & 0x80000000 else v


def bcd_to_bin(v, digits):
    n = 0
    for i in reversed(range(digits)):
        n = n * 10 + ((v >> (4 * i)) & 0xF)
    return n


def bin_to_bcd(n, digits):
    out = 0
    for i in range(digits):
        out |= (n // 10 ** i % 10) << (4 * i)
    return out


def sbcd(t, v):
    if t == 20:
        m = bcd_to_bin(v & 0x7FFF, 4)
        return -m if v & 0x8000 else m
    if t == 21:
        m = bcd_to_bin(v & 0x7FFFFFFF, 8)
        return -m if v & 0x80000000 else m
    if t == 22:
        v &= 0xFFFF
        return -bcd_to_bin(v & 0x0FFF, 3) if (v >> 12) == 0xF else bcd_to_bin(v, 4)
    if t == 23:
        return -bcd_to_bin(v & 0x0FFFFFFF, 7) if (v >> 28) == 0xF else bcd_to_bin(v, 8)
    raise ValueError(t)


def fbits(f):
    return struct.unpack('<I', struct.pack('<f', f))[0]


def bfloat(b):
    return struct.unpack('<f', struct.pack('<I', b & M32))[0]


def as_float(t, v):
    if t in (0, 14):
        return float(v & 0xFFFF)
    if t in (1, 15):
        return float(v & M32)
    if t == 2:
        return float(s16(v))
    if t == 3:
        return float(s32(v))
    if t == 4:
        return float(bcd_to_bin(v, 4))
    if t == 5:
        return float(bcd_to_bin(v, 8))
    if 20 <= t <= 23:
        return float(sbcd(t, v))
    return bfloat(v)


def to_binary(t, v):
    if t == 4:
        return bcd_to_bin(v & 0xFFFF, 4)
    if t == 5:
        return bcd_to_bin(v, 8)
    if 20 <= t <= 23:
        return sbcd(t, v) & M32
    return v


def clamp(f, lo, hi):
    if math.isnan(f):
        return 0
    return max(lo, min(hi, math.trunc(f)))


def typed_param(kind, t, v):
    if kind == 3:
        if t == 2:
            return s16(v) & M32
        return sbcd(t, v) & M32 if 20 <= t <= 23 else v
    if kind in (6, 24):
        return fbits(as_float(t, v))
    if kind in (1, 15):
        if t in (0, 14):
            return v & 0xFFFF
        if t in (4, 5):
            return to_binary(t, v)
    return v


def typed_entered(kind, t, v):
    if kind in (1, 15):
        return v & 0xFFFF if t in (0, 4, 14) else v
    if kind in (6, 24):
        if t in (0, 4, 14):
            return fbits(float(v & 0xFFFF))
        if t in (1, 5, 15):
            return fbits(float(v))
        if t in (2, 20, 22):
            return fbits(float(s16(v)))
        if t in (3, 21, 23):
            return fbits(float(s32(v)))
        return v
    if kind == 3:
        return s16(v) & M32 if t in (2, 20, 22) else v
    return v


def typed_result(kind, t, w):
    if kind in (6, 24):
        f = bfloat(w)
        if t in (0, 14):
            return clamp(f, 0, 65535)
        if t in (1, 15):
            return clamp(f, 0, M32)
        if t in (2, 20, 22):
            return clamp(f, -32768, 32767) & 0xFFFF
        if t in (3, 21, 23):
            return clamp(f, -2**31, 2**31 - 1) & M32
        if t == 4:
            return bin_to_bcd(clamp(f, 0, 9999), 4)
        if t == 5:
            return bin_to_bcd(clamp(f, 0, 99999999), 8)
        return w
    if kind in (1, 15):
        if t in (0, 14):
            return w & 0xFFFF
        if t == 4:
            return bin_to_bcd(w & 0xFFFF, 4) & 0xFFFF
        if t == 5:
            return bin_to_bcd(w, 8) & M32
        return w
    if kind == 3 and t in (2, 20, 22):
        return w & 0xFFFF
    return w


def untyped_result(t, w):
    if t in (0, 2, 14, 20, 22):
        return w & 0xFFFF
    if t == 4:
        return bin_to_bcd(w & 0xFFFF, 4) & 0xFFFF
    if t == 5:
        return bin_to_bcd(w, 8) & M32
    return w


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            p = line.split()
            if not p:
                continue
            n = [int(x, 16) for x in p[1:]]
            if p[0] == 'P':
                r = typed_param(*n)
            elif p[0] == 'E':
                r = typed_entered(*n)
            elif p[0] == 'R':
                r = typed_result(*n)
            elif p[0] == 'U':
                r = to_binary(*n)
            else:
                r = untyped_result(*n)
            out.append('%08x' % (r & M32))
    with open(sys.argv[2], 'w') as f:
        f.write('\n'.join(out) + '\n')


main()
