#!/usr/bin/env python3
"""Independent reader of the retentive log rings: ring header, alarm-log and operation-log
records, in time order by the ring rule. Each record's BCD time and date are checked against
its seconds since 2000-01-01 with datetime.

usage: log_reader.py FILE (alarm|op) HDR RECS CAPACITY RECSIZE
prints one JSON object.
usage: log_reader.py batch MANIFEST
MANIFEST (JSON): {"rings": [{"name", "kind": alarm|op|dl, "hdr", "recs", "cap", "size"}], "images": [FILE...]}
(a data logger's "hdr" is its state block); prints a list, per image an object of the rings by name."""
import datetime
import json
import struct
import sys


def bcd(b):
    return (b >> 4) * 10 + (b & 0x0F)


def bcd_ok(secs, sec, minute, hour, day, month, year):
    t = datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=secs)
    return (bcd(sec), bcd(minute), bcd(hour), bcd(day), bcd(month), bcd(year)) == (
        t.second, t.minute, t.hour, t.day, t.month, t.year % 100)


def alarm_rec(raw, data_words):
    time, = struct.unpack_from("<I", raw, 0)
    s, m, h, sub, d, mo, y, typ, kind, asked = struct.unpack_from("<10B", raw, 4)
    mask, group, number = struct.unpack_from("<BBH", raw, 16)
    data = list(struct.unpack_from("<%dI" % data_words, raw, 20)) if mask else []
    return {"time": time, "sub": sub, "type": typ, "kind": kind, "asked": asked, "mask": mask,
            "group": group, "number": number, "data": data, "bcd_ok": bcd_ok(time, s, m, h, d, mo, y)}


def op_rec(raw):
    time, = struct.unpack_from("<I", raw, 0)
    s, m, h, d, mo, y, length, kind = struct.unpack_from("<8B", raw, 4)
    screen, obj = struct.unpack_from("<HH", raw, 12)
    return {"time": time, "length": length, "kind": kind, "screen": screen, "object": obj,
            "data": list(raw[16:16 + length]), "bcd_ok": bcd_ok(time, s, m, h, d, mo, y)}


def decode(blob, kind, hdr, recs, capacity, size):
    index, = struct.unpack_from("<I", blob, hdr)
    wrapped = blob[hdr + 8]
    t_export, t_macro = struct.unpack_from("<II", blob, hdr + 12)
    copy, = struct.unpack_from("<I", blob, hdr + 28)
    consistent = index == copy and index < capacity
    count = capacity if wrapped == 1 else min(index, capacity)
    order = [((index + n) % capacity) if wrapped == 1 else n for n in range(count)]
    out = []
    for slot in order:
        raw = blob[recs + slot * size: recs + (slot + 1) * size]
        r = alarm_rec(raw, (size - 20) // 4) if kind == "alarm" else op_rec(raw)
        r["slot"] = slot
        out.append(r)
    return {"index": index, "copy": copy, "wrapped": wrapped, "export_time": t_export,
            "macro_time": t_macro, "consistent": consistent, "count": count, "records": out}


def batch(manifest):
    import dl_reader
    m = json.load(open(manifest))
    out = []
    for path in m["images"]:
        blob = open(path, "rb").read()
        rings = {}
        for r in m["rings"]:
            if r["kind"] == "dl":
                rings[r["name"]] = dl_reader.decode(blob, r["hdr"], r["recs"], r["cap"], r["size"])
            else:
                rings[r["name"]] = decode(blob, r["kind"], r["hdr"], r["recs"], r["cap"], r["size"])
        out.append(rings)
    print(json.dumps(out))


def main():
    if sys.argv[1] == "batch":
        batch(sys.argv[2])
        return
    path, kind = sys.argv[1], sys.argv[2]
    hdr, recs, capacity, size = (int(a, 0) for a in sys.argv[3:7])
    print(json.dumps(decode(open(path, "rb").read(), kind, hdr, recs, capacity, size)))


main()
