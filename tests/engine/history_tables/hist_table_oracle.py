#!/usr/bin/env python3
"""The history data table's fixture and oracle.

"dl tbl HEX": a logger ring (DlDef, DlState, records) of 100 records, three data words each,
stamps crossing midnight; "rec I STAMP DATE TIME W0 W1 W2" with the date as "%y/%m/%d" and the
time as "%H:%M:%S" (the table's date format 2 and time format 1); "pairs L V O V O ..." sorted
value/text-offset pairs per language and "fv L VALUE EXPECT" probes whose expectation comes from
`bisect` (-1 when absent), for counts 0, 1 and many.

Usage: hist_table_oracle.py OUT
"""
import bisect
import datetime
import random
import struct
import sys

EPOCH = datetime.datetime(2000, 1, 1)
DEF_SIZE, STATE_SIZE = 252, 112
CAP, N, WORDS = 128, 100, 3
REC = 10 + 2 * WORDS
KIND15 = [10, 20, 30, 40]


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def main(out_path):
    rnd = random.Random(92)
    start = int((datetime.datetime(2026, 11, 30, 23, 30, 0) - EPOCH).total_seconds())
    stamps, t = [], start
    for i in range(N):
        stamps.append(t)
        t += 37 + (i % 5) * 11
    lines = []
    d = bytearray(DEF_SIZE)
    struct.pack_into("<I", d, 8, CAP)
    struct.pack_into("<H", d, 12, WORDS)
    d[18], d[20] = 255, 7
    struct.pack_into("<HHH", d, 26, 0, 0, 0)
    struct.pack_into("<H", d, 36, REC)
    st = bytearray(STATE_SIZE)
    struct.pack_into("<I", st, 0, N)
    recs = bytearray(CAP * REC)
    for i, s in enumerate(stamps):
        tm = EPOCH + datetime.timedelta(seconds=s)
        w = [i * 3 + 1, KIND15[i % 4], (i * 37) % 200]
        struct.pack_into("<I6B3H", recs, i * REC, s, bcd(tm.second), bcd(tm.minute), bcd(tm.hour), bcd(tm.day),
                         bcd(tm.month), bcd(tm.year % 100), *w)
        lines.append("rec %d %d %s %s %d %d %d" % (i, s, tm.strftime("%y/%m/%d"), tm.strftime("%H:%M:%S"), *w))
    lines.insert(0, "dl tbl " + (bytes(d) + bytes(st) + bytes(recs)).hex())
    # A three-record logger for the page statistics: max, min and the truncated average.
    three = [(start + 60 * k, [v, 0, 0]) for k, v in enumerate((120, 45, 301))]
    st3 = bytearray(STATE_SIZE)
    struct.pack_into("<I", st3, 0, 3)
    r3 = bytearray(8 * REC)
    for k, (s, w) in enumerate(three):
        tm = EPOCH + datetime.timedelta(seconds=s)
        struct.pack_into("<I6B3H", r3, k * REC, s, bcd(tm.second), bcd(tm.minute), bcd(tm.hour), bcd(tm.day),
                         bcd(tm.month), bcd(tm.year % 100), *w)
    d3 = bytearray(d)
    struct.pack_into("<I", d3, 8, 8)
    d3[20] = 8
    lines.append("dl three " + (bytes(d3) + bytes(st3) + bytes(r3)).hex())
    vals = [w[0] for _, w in three]
    lines.append("stat %d %d %d" % (max(vals), min(vals), sum(vals) // len(vals)))
    for count in (0, 1, 7, 40):
        langs = 3
        table = []
        for lang in range(langs):
            values = sorted(rnd.sample(range(0, 5000), count))
            pairs = [(v, 1000 + 64 * lang + 4 * k) for k, v in enumerate(values)]
            table.append(pairs)
            lines.append("pairs %d %d %s" % (count, lang, " ".join("%d %d" % p for p in pairs)))
        for lang in range(langs):
            values = [p[0] for p in table[lang]]
            probes = list(values) + [rnd.randrange(0, 5001) for _ in range(20)] + [0, 5000, 0xFFFFFFFF]
            for v in probes:
                k = bisect.bisect_left(values, v)
                expect = table[lang][k][1] if k < len(values) and values[k] == v else -1
                lines.append("fv %d %d %d %d" % (count, lang, v, expect))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
