#!/usr/bin/env python3
"""Reference dates and texts from Python's datetime for the panel-time tests.

Usage: date_oracle.py secs COUNT SEED | days | monthlen | formats
All output is whitespace-separated, one case per line.
"""
import datetime
import random
import sys

EPOCH = datetime.datetime(2000, 1, 1)
END = datetime.datetime(2100, 1, 1)

STAMPS = ["_%y%m%d_%H%M%S", "_%y%m%d_%H%M", "_%y%m%d_%H", "_%y%m%d"]

TIME_FORMATS = ["%H:%M", "%H:%M:%S", "%M:%S", "%I:%M %p", "%I:%M:%S %p", "%H:%M:%S.{t}",
                "%H", "%M", "%S", "%S"]

DATE_FORMATS = {0: "%d/%m/%y", 1: "%m/%d/%y", 2: "%y/%m/%d", 3: "%d.%m.%y", 4: "%m.%d.%y",
                5: "%y.%m.%d", 6: "%d-%m-%y", 7: "%m-%d-%y", 8: "%y-%m-%d", 9: "%b%d",
                10: "%d/%m", 11: "%m/%d", 12: "%d.%m", 13: "%m.%d", 14: "%d-%m", 15: "%m-%d",
                23: "%d-%b-%y", 24: "%b-%d-%y", 25: "%y-%b-%d", 26: "%Y/%m/%d", 27: "%Y-%m-%d"}


def secs(count, seed):
    span = int((END - EPOCH).total_seconds())
    rng = random.Random(seed)
    edges = [0, 86399, 60 * 86400 - 1, 60 * 86400, 366 * 86400, 1461 * 86400 - 1, span - 1]
    for s in edges + [rng.randrange(span) for _ in range(count)]:
        t = EPOCH + datetime.timedelta(seconds=s)
        print(s, t.year, t.month, t.day, t.hour, t.minute, t.second,
              *[t.strftime(f) for f in STAMPS])


def days():
    d = datetime.date(2000, 1, 1)
    while d.year < 2100:
        print(d.year, d.month, d.day)
        d += datetime.timedelta(1)


def monthlen():
    for y in range(2000, 2136):
        for m in range(1, 13):
            nxt = datetime.date(y + (m == 12), m % 12 + 1, 1)
            print(y, m, (nxt - datetime.date(y, m, 1)).days)


def bcd(v):
    return "%02x" % ((v // 10 % 10) << 4 | v % 10)


def formats():
    # A few dates (every month once for the names) and times around the 12-hour edges.
    dates = [datetime.date(2000, 1, 1), datetime.date(2024, 2, 29), datetime.date(2099, 12, 31)]
    dates += [datetime.date(2000 + 7 * m, m, 2 * m + 3) for m in range(1, 13)]
    times = [(0, 0, 0), (0, 5, 9), (9, 5, 7), (11, 59, 59), (12, 0, 0), (12, 5, 30),
             (13, 5, 9), (19, 45, 1), (23, 59, 58)]
    for i, (h, m, s) in enumerate(times):
        t = datetime.datetime(2001, 1, 1, h, m, s)
        tenth = i % 10
        for f, pattern in enumerate(TIME_FORMATS):
            print("T", f, bcd(s), bcd(m), bcd(h), tenth, t.strftime(pattern.format(t=tenth)))
    for d in dates:
        for f, pattern in DATE_FORMATS.items():
            print("D", f, bcd(d.day), bcd(d.month), bcd(d.year - 2000), 0,
                  d.strftime(pattern).upper())


if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "secs":
        secs(int(sys.argv[2]), int(sys.argv[3]))
    elif kind == "days":
        days()
    elif kind == "monthlen":
        monthlen()
    elif kind == "formats":
        formats()
    else:
        sys.exit("unknown kind " + kind)
