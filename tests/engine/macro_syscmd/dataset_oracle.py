# Oracle of the data-set commands. Input lines:
#   stat <type> <raw cells...>  -> "<max> <min> <avg> <median> <sum>" as the 32-bit results
#     (16-bit types in the low half, except the average)
#   win <mode> <from y m d> <to y m d> <from h m s> <to h m s> <stamps...>  -> selected indexes
# Stamps are seconds since 2000-01-01; a window selects the stamps from its start to its end.
# Floats are single precision: the sum runs in record order, as the panel adds them.
import datetime
import os
import statistics
import sys
from fractions import Fraction

# The number conversions are the history data sets' own oracle's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'history_common'))
from data_set_oracle import bits, f32, val as value  # noqa: E402

M32 = 0xFFFFFFFF
EPOCH = datetime.datetime(2000, 1, 1)


def cell(t, v):
    if t == 6:
        return bits(v)
    return v & (0xFFFF if t in (0, 2, 14) else M32)


def stat(t, raws):
    vs = [value(t, r) for r in raws]
    if t == 6:
        s = 0.0
        for v in vs:
            s = f32(s + v)
        avg = bits(f32(s / len(vs)))
        total = bits(s)
        med = bits(f32(statistics.median(vs)))
    else:
        # The average is a 32-bit integer whatever the width (signed types sign-extended).
        avg = int(statistics.mean(Fraction(v) for v in vs)) & M32
        total = sum(vs) & M32
        med = cell(t, int(statistics.median(Fraction(v) for v in vs)))
    return "%d %d %d %d %d" % (cell(t, max(vs)), cell(t, min(vs)), avg, med, total)


def secs(y, mo, d, h=0, mi=0, s=0):
    return int((datetime.datetime(y, mo, d, h, mi, s) - EPOCH).total_seconds())


def window(n):
    mode, fy, fm, fd, ty, tm, td, fh, fmi, fs, th, tmi, ts = n[:13]
    stamps = n[13:]
    if mode == 1:
        lo, hi = secs(fy, fm, fd, fh, fmi, fs), secs(ty, tm, td, th, tmi, ts)
    else:
        lo, hi = secs(fy, fm, fd), secs(ty, tm, td)
    picked = [str(i) for i, s in enumerate(stamps) if lo <= s <= hi]
    return " ".join(picked) if picked else "-"


def main():
    res = []
    for line in open(sys.argv[1]):
        w = line.split()
        if w and w[0] == 'stat':
            res.append(stat(int(w[1]), [int(x) for x in w[2:]]))
        elif w and w[0] == 'win':
            res.append(window([int(x) for x in w[1:]]))
    open(sys.argv[2], 'w').write('\n'.join(res) + '\n')


main()
