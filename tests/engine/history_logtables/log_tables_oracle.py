#!/usr/bin/env python3
"""The message-log tables' fixture and oracle.

"dl msg HEX": a logger ring (DlDef, DlState, records) of 20 records with one data word, the
message number i % 5 (the table has 4 messages, so 4 names none); "drec I DATE TIME NUMBER"
with the date as "%y/%m/%d" and the time as "%H:%M:%S" (date format 2, time format 1).
"op HEX": an operation-log ring (capacity, header, records) of 20 records whose sources cycle
over the start source (a pseudo configuration of type 68 with text 3), a function key (screen
1, object 1, text 7), an object type without a text number (screen 1, object 2) and an unknown
object (screen 1, object 9); "orec I DATE TIME DESC DATA" (hex of UTF-16LE, "-" for none).
"data KIND HEXREC EXPECT": FormatOpLogData's text for a record per data kind 0-9.
"ix G L K LANGS PER INDEX": the text-table entry.

Usage: log_tables_oracle.py OUT
"""
import datetime
import random
import struct
import sys

EPOCH = datetime.datetime(2000, 1, 1)
DEF_SIZE, STATE_SIZE = 252, 112
CAP, N = 32, 20
REC = 12
OPREC, OPCAP = 68, 32
TEXTS = {3: "Started", 7: "Fan key"}


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def hex16(s):
    return s.encode("utf-16-le").hex() if s else "-"


def bcd_fields(s):
    tm = EPOCH + datetime.timedelta(seconds=s)
    return tm, [bcd(tm.second), bcd(tm.minute), bcd(tm.hour), bcd(tm.day), bcd(tm.month), bcd(tm.year % 100)]


def op_data(kind, i):
    """The record's data bytes and the text the table shows for them."""
    if kind == 0:
        t = "v%d" % i
        return struct.pack("<H", len(t)) + t.encode("utf-16-le"), t
    if kind in (1, 3, 4, 8, 9):
        b = bytes([0x41, 0x42]) if kind == 1 else bytes([0x30 + kind, 0x61 + i % 26, 0x7A])
        return b, "(" + "".join(chr(c) for c in b) + ")"
    if kind in (2, 5, 6):
        t = "\u00e9%d" % kind
        return t.encode("utf-16-le"), "(" + t + ")"
    return bytes([1, 2, 3]), ""


def main(out_path):
    rnd = random.Random(93)
    start = int((datetime.datetime(2026, 12, 31, 23, 58, 0) - EPOCH).total_seconds())
    lines = []
    # The data logger.
    d = bytearray(DEF_SIZE)
    struct.pack_into("<I", d, 8, CAP)
    struct.pack_into("<H", d, 12, 1)
    d[18], d[20] = 255, 7
    struct.pack_into("<H", d, 36, REC)
    st = bytearray(STATE_SIZE)
    struct.pack_into("<I", st, 0, N)
    recs = bytearray(CAP * REC)
    t = start
    for i in range(N):
        tm, b = bcd_fields(t)
        struct.pack_into("<I6BH", recs, i * REC, t, *b, i % 5)
        lines.append("drec %d %s %s %d" % (i, tm.strftime("%y/%m/%d"), tm.strftime("%H:%M:%S"), i % 5))
        t += 17 + rnd.randrange(0, 40)
    lines.insert(0, "dl msg " + (bytes(d) + bytes(st) + bytes(recs)).hex())
    # The operation log: the header's write index is the count.
    hdr = bytearray(32)
    struct.pack_into("<I", hdr, 0, N)
    ops = bytearray(OPCAP * OPREC)
    sources = [(0, 1, TEXTS[3]), (1, 1, TEXTS[7]), (1, 2, None), (1, 9, None)]
    t = start
    for i in range(N):
        tm, b = bcd_fields(t)
        screen, obj, desc = sources[i % 4]
        kind = i % 8
        data, shown = op_data(kind, i)
        struct.pack_into("<I6BBBHH", ops, i * OPREC, t, *b, len(data), kind, screen, obj)
        ops[i * OPREC + 16:i * OPREC + 16 + len(data)] = data
        if desc is None:
            shown = ""
        lines.append("orec %d %s %s %s %s" % (i, tm.strftime("%y/%m/%d"), tm.strftime("%H:%M:%S"), hex16(desc),
                                              hex16(shown)))
        t += 23 + rnd.randrange(0, 50)
    lines.append("op " + (struct.pack("<I", OPCAP) + bytes(hdr) + bytes(ops)).hex())
    # The data text of every kind, with a data length of 0 giving none.
    for kind in range(10):
        data, shown = op_data(kind, kind)
        rec = bytearray(OPREC)
        rec[10], rec[11] = len(data), kind
        rec[16:16 + len(data)] = data
        lines.append("data %d %s %s" % (kind, bytes(rec).hex(), hex16(shown)))
    rec = bytearray(OPREC)
    rec[11] = 1
    lines.append("data 1 %s -" % bytes(rec).hex())
    for _ in range(40):
        langs, per = rnd.randrange(1, 5), rnd.randrange(1, 300)
        g, l, k = rnd.randrange(0, 20), rnd.randrange(0, langs), rnd.randrange(0, per)
        lines.append("ix %d %d %d %d %d %d" % (g, l, k, langs, per, (langs * g + l) * per + k))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
