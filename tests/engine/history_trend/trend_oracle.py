#!/usr/bin/env python3
"""The trend graph's data windows transcribed: rings in the stored layouts ("dl NAME HEX",
"ds INDEX HEX" as tests/support/logged_data.py writes them), then per case the window that
SetWindowAtNewest or FitWindowToAll places and the points CopyTimeView buffers:
"x NAME W MODE start startTenths end endTenths span n stamp offset ...". The record at or
before the start comes from `bisect`, offsets from truncating integer division, tenth
offsets through float32 steps (`struct`). Filter lines give datetime's seconds of a range.

Usage: trend_oracle.py OUT
"""
import bisect
import datetime
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import logged_data as ld  # noqa: E402

WORDS = 4


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def tdiv(a, b):
    q = abs(a) // b
    return -q if a < 0 else q


class Src(ld.Ring):
    def record(self, i):
        st, tc = self.entries[i]
        words = [(i * 3 + 1) & 0xFFFF, (i * 7) ^ 0x5A5A, (i * 11 + 5) & 0xFFFF, 0xA000 | (i & 0xFFF)]
        return ld.sample(st, words, tc, self.tenth_at, self.rec_size)


def sources():
    base = ld.secs(2024, 2, 28, 12, 0, 0)
    out = []
    # 1-s logger, wrapped (write position 700), one second missing.
    stamps = [base + k for k in range(3001) if k != 1500]
    out.append(Src("sec1", 21, 3000, [(s, 0) for s in stamps], wrapped=True, w=700, words=WORDS))
    # Tenth counts: four records a second (tenths 1, 3, 6, 8), wrapped.
    ten = [(base + k // 4, (1, 3, 6, 8)[k % 4]) for k in range(1200)]
    out.append(Src("tenth", 22, 1200, ten, trigger=3, wrapped=True, w=333, words=WORDS))
    # Stamps out of order (the clock stepping back and forth): every copy runs to the room.
    out.append(Src("zigzag", 23, 4000, [(base + (k % 2), 0) for k in range(4000)], words=WORDS))
    return out


def data_set():
    """An hourly data set over 45 days (logger position 0 named in its id)."""
    t0 = ld.secs(2024, 1, 1, 0, 0, 0)
    rec_size = 10 + 2 * WORDS
    recs = []
    entries = []
    for i in range(45 * 24):
        words = [(i * 5) & 0xFFFF, i & 0xFFFF, 0x1234, (i * 13) & 0xFFFF]
        recs.append(ld.sample(t0 + 3600 * i, words, rec_size=rec_size))
        entries.append((t0 + 3600 * i, 0))
    return rec_size, recs, entries


def window_newest(entries, span, tenth):
    n = len(entries)
    newest, oldest = entries[n - 1][0], entries[0][0]
    d = (newest - oldest) & 0xFFFFFFFF
    end = newest
    if not tenth:
        return (oldest if d < span else newest - span), 0, end, 0
    nt, ot = entries[n - 1][1], entries[0][1]
    if d > span:
        return newest - span, nt, end, nt
    if d == span:
        return (newest - span, nt, end, nt) if nt >= ot else (oldest, ot, end, ot)
    return oldest, ot, end, nt


def window_fit(entries, tenth):
    start, end = entries[0][0], entries[-1][0]
    span = end - start
    st = et = 0
    if tenth:
        st, et = entries[0][1], entries[-1][1]
        if st < et:
            span += 1
    return start, st, end, et, max(span, 1)


def copy_time(entries, W, span, pps, start, st, end, et, tenth):
    keys = list(entries)
    stamps = [e[0] for e in keys]
    if all(a < b for a, b in zip(keys, keys[1:])):
        i = max(bisect.bisect_right(keys, (start, st)) - 1, 0) if tenth else max(bisect.bisect_right(stamps, start) - 1, 0)
        assert i == ld.slider(stamps, [e[1] for e in keys], start, st, tenth)[0], (start, st)
    else:
        # Stamps out of order: the search's own probe order.
        i = ld.slider(stamps, [e[1] for e in keys], start, st, tenth)[0]
    limit = min(start + span, end)
    pts = []
    for j in range(i, len(keys)):
        if len(pts) >= W + 2:
            break
        t, c = keys[j]
        if t > limit:
            break
        if tenth and t == limit and c > et:
            break
        d = ((t - start) + 2 ** 31) % 2 ** 32 - 2 ** 31
        off = tdiv(d * W, span)
        if tenth:
            dc = ((c - st) + 2 ** 31) % 2 ** 32 - 2 ** 31
            off += int(f32(f32(f32(dc) * pps) * f32(0.1)))
        if pts and off == pts[-1][2]:
            continue
        pts.append((j, t, off))
    return pts


def main():
    lines = []
    srcs = sources()
    for r in srcs:
        lines.append(f"dl {r.name} {r.blob().hex()}")
    rec_size, recs, ds_entries = data_set()
    blob = struct.pack("<BBHI", 0, 0, rec_size, len(recs)) + b"".join(recs)
    lines.append(f"ds 2 {blob.hex()}")
    cases = []
    for r in srcs:
        cases.append((r.name, r.entries, r.tenths))
    cases.append(("set2", ds_entries, False))
    for name, entries, tenth in cases:
        for W in (800, 137):
            # The newest window of the configured span (pixels per second as configured).
            span = {"sec1": 600, "tenth": 100, "zigzag": 60, "set2": 86400 * 3}[name]
            pps = f32(f32(W) / f32(span))
            s, st, e, et = window_newest(entries, span, tenth)
            pts = copy_time(entries, W, span, pps, s, st, e, et, tenth)
            lines.append(f"x {name} {W} newest {s} {st} {e} {et} {span} " + " ".join(f"{j} {t} {o}" for j, t, o in pts))
            # A window that starts between records: the one before it comes in at a negative offset.
            k = len(entries) // 3
            s = entries[k][0] + (1 if name != "tenth" else 0)
            st = entries[k][1] + 1 if tenth else 0
            if name == "sec1":
                s = ld.secs(2024, 2, 28, 12, 25, 0)  # the missing second
            e = s + span
            et = 0
            pts = copy_time(entries, W, span, pps, s, st, e, et, tenth)
            lines.append(f"x {name} {W} at {s} {st} {e} {et} {span} " + " ".join(f"{j} {t} {o}" for j, t, o in pts))
            # Fit all.
            s, st, e, et, fspan = window_fit(entries, tenth)
            fpps = f32(f32(W) / f32(fspan))
            pts = copy_time(entries, W, fspan, fpps, s, st, e, et, tenth)
            lines.append(f"x {name} {W} fit {s} {st} {e} {et} {fspan} " + " ".join(f"{j} {t} {o}" for j, t, o in pts))
    # Filter ranges: from 00:00:00 of the from day to 23:59:59 of the to day (years from 2000).
    epoch = datetime.datetime(2000, 1, 1)
    for fy, fm, fd, ty, tm, td in ((24, 2, 28, 24, 3, 1), (24, 2, 29, 24, 2, 29), (25, 1, 1, 24, 12, 31)):
        frm = int((datetime.datetime(2000 + fy, fm, fd) - epoch).total_seconds())
        to = int((datetime.datetime(2000 + ty, tm, td, 23, 59, 59) - epoch).total_seconds())
        lines.append(f"f {fy} {fm} {fd} {ty} {tm} {td} {frm} {max(to, frm)}")
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
