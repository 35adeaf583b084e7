# Oracle of the data-set statistics and copies. Input lines:
#   col <type> <raw values...>      -> "<max> <min> <sum> <avg> <median>" (decimal u32, "-" unhandled)
#   win <cal> <from six> <to six> <stamps...>  -> "<first> <count>"
# Floats are single precision through struct, sums in record order; integer divisions truncate.
import statistics
import struct
import sys

M32 = 0xFFFFFFFF
HIJRI_LEAP = {1, 5, 9, 13, 17, 21, 26, 30, 34, 38, 42, 46, 50, 54, 59, 63, 67, 71, 75, 79, 83, 87, 92}
GREG_START = [0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334]
HIJRI_START = [0, 31, 62, 93, 124, 155, 186, 216, 246, 276, 306, 336]


def f32(x):
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return float('inf') if x > 0 else float('-inf')


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def val(t, raw):
    if t == 2:
        return raw - 0x10000 if raw & 0x8000 else raw
    if t == 3:
        return raw - 0x100000000 if raw & 0x80000000 else raw
    if t == 6:
        return struct.unpack('<f', struct.pack('<I', raw))[0]
    return raw


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def out(t, v):
    if t == 6:
        return bits(v)
    if t in (0, 2, 14):
        return v & 0xFFFF
    return v & M32


def column(t, raws):
    if t not in (0, 1, 2, 3, 6, 14, 15):
        return "- - - - -"
    vs = [val(t, r) for r in raws]
    mx, mn = vs[0], vs[0]
    for v in vs[1:]:
        if v > mx:
            mx = v
        if v < mn:
            mn = v
    if t == 6:
        s = 0.0
        for v in vs:
            s = f32(s + v)
        avg = bits(f32(s / f32(len(vs))))
        sm = bits(s)
    else:
        s = sum(vs)
        sm = s & M32
        avg = (trunc_div(s, len(vs)) if t in (2, 3) else s // len(vs)) & M32
    n = len(vs)
    if n % 2:
        med = statistics.median(vs)
    else:
        lo, hi = statistics.median_low(vs), statistics.median_high(vs)
        med = f32(f32(lo + hi) * 0.5) if t == 6 else trunc_div(lo + hi, 2)
    return "%d %d %d %d %d" % (out(t, mx), out(t, mn), sm, avg, out(t, med))


def secs(cal, s, mi, h, d, mo, y):
    if cal:
        days = 365 * y + sum(1 for k in HIJRI_LEAP if k < y) + HIJRI_START[mo - 1] + d - 1
    else:
        leap = y % 4 == 0
        days = 365 * y + (y + 3) // 4 + GREG_START[mo - 1] + (1 if leap and mo > 2 else 0) + d - 1
    return days * 86400 + h * 3600 + mi * 60 + s


def window(cal, f, t, stamps):
    lo, hi = secs(cal, *f), secs(cal, *t)
    first = 0
    while first < len(stamps) and stamps[first] < lo:
        first += 1
    end = first
    while end < len(stamps) and stamps[end] <= hi:
        end += 1
    return "%d %d" % (first, end - first)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    res = []
    for line in open(src):
        w = line.split()
        if not w:
            continue
        if w[0] == 'col':
            res.append(column(int(w[1]), [int(x) for x in w[2:]]))
        elif w[0] == 'win':
            n = [int(x) for x in w[1:]]
            res.append(window(n[0], n[1:7], n[7:13], n[13:]))
    open(dst, 'w').write('\n'.join(res) + '\n')


if __name__ == '__main__':
    main()
