#!/usr/bin/env python3
"""Reads the screens of a project file with struct, by the offset tables of the screen
configuration and of the bit button, bit lamp and clock display records, and prints them as
JSON: screen_objects.py FILE IMAGE_BASE SCREENS_AREA LINKS"""
import json
import struct
import sys

data = open(sys.argv[1], "rb").read()
base, screens_at, links = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])


def at(off, fmt):
    return struct.unpack_from("<" + fmt, data, base + off)


def rect(off):
    return list(at(off, "4i"))


def bit_button(c):
    return {"rect": rect(c + 4), "appearance": rect(c + 20), "frame": list(at(c + 36, "3I")),
            "options": at(c + 48, "H")[0], "mode": at(c + 50, "B")[0], "holdTime": at(c + 51, "B")[0],
            "confirmKind": at(c + 52, "B")[0], "timeCode": at(c + 54, "B")[0], "actionWidth": at(c + 55, "B")[0],
            "actionBit": at(c + 56, "B")[0], "stackFlags": at(c + 57, "B")[0], "shownBit": at(c + 58, "B")[0],
            "loginLevel": at(c + 59, "B")[0], "desc": at(c + 60, "H")[0], "index": at(c + 62, "H")[0],
            "touchRect": rect(c + 64), "shapes": list(at(c + 80, "2I")), "macros": list(at(c + 88, "2I")),
            "label": at(c + 96, "H")[0], "enable": at(c + 98, "H")[0], "visibility": at(c + 100, "H")[0],
            "writeActionWidth": at(c + 104, "B")[0], "writeActionBit": at(c + 105, "B")[0],
            "writeActionDesc": at(c + 106, "H")[0], "bitKind": at(c + 108, "B")[0]}


def bit_lamp(c):
    return {"rect": rect(c + 4), "appearance": rect(c + 20), "bitKind": at(c + 67, "B")[0],
            "options": at(c + 68, "H")[0], "index": at(c + 70, "H")[0], "bit": at(c + 72, "B")[0],
            "shapes": list(at(c + 76, "2I")), "label": at(c + 84, "H")[0], "visibility": at(c + 88, "H")[0]}


def clock(c):
    return {"rect": rect(c + 4), "frame": list(at(c + 20, "3I")), "background": at(c + 32, "H")[0],
            "colour": at(c + 34, "H")[0], "textWidth": at(c + 36, "H")[0], "format": at(c + 38, "B")[0],
            "font": at(c + 39, "B")[0], "align": at(c + 40, "B")[0], "flags": at(c + 41, "B")[0],
            "source": at(c + 42, "B")[0], "logger": at(c + 43, "B")[0], "textRect": rect(c + 44)}


def day_of_week(c):
    return {"rect": rect(c + 4), "frame": list(at(c + 20, "3I")), "flags": at(c + 50, "B")[0],
            "shapes": list(at(c + 52, "7I"))}


def barcode(c):
    return {"rect": rect(c + 4), "symbolRect": rect(c + 20), "desc": at(c + 36, "H")[0],
            "textBufLen": at(c + 40, "H")[0], "moduleBufLen": at(c + 42, "H")[0], "qrMaxChars": at(c + 44, "B")[0],
            "qrLogo": at(c + 45, "B")[0], "kind": at(c + 46, "B")[0], "symbology": at(c + 47, "B")[0],
            "label": at(c + 48, "H")[0], "visibility": at(c + 50, "H")[0], "shape": at(c + 52, "I")[0]}


READERS = {87: barcode, 21: bit_button, 58: bit_button, 35: bit_lamp, 37: clock, 38: clock, 39: day_of_week}


def desc(off):
    access, link, dev, addr, bit, count = at(off, "B")[0], at(off + 2, "B")[0], at(off + 6, "H")[0], \
        at(off + 8, "I")[0], at(off + 15, "B")[0], at(off + 16, "H")[0]
    return {"access": access, "link": link, "devType": dev, "address": addr, "bit": bit, "count": count,
            "action": at(off + 18, "B")[0]}


out = []
for s in range(at(screens_at, "I")[0]):
    cfg = screens_at + 4 + 268 * s
    u16 = lambda o: at(cfg + o, "H")[0]
    u32 = lambda o: at(cfg + o, "I")[0]
    objs = []
    for i in range(u16(56)):
        e = u32(104) + 16 * i
        typ, _, c, state = at(e, "HHII")
        o = {"type": typ, "state": state}
        if typ in READERS:
            o.update(READERS[typ](c))
        objs.append(o)
    links_a = []
    for n in range(links + 1):
        count, reads, first = at(u32(128) + 2 * n, "H")[0], at(u32(136) + 2 * n, "H")[0], at(u32(152) + 4 * n, "I")[0]
        recs = []
        for k in range(count):
            r = first + 48 * k
            d = desc(r)
            d["cache"], d["value"] = at(r + 20, "I")[0], at(r + 24, "I")[0]
            recs.append(d)
        links_a.append({"read": reads, "records": recs})
    values = [list(at(u32(108) + 4 * k, "HH")) for k in range(sum(len(l["records"]) for l in links_a))]
    bindings = [list(at(u32(112) + 12 * k, "HHIH")) for k in range(sum(v[0] for v in values))]
    out.append({
        "number": u16(4), "areaSize": u32(220), "objects": objs, "linksA": links_a, "values": values,
        "bindings": bindings,
        "timers": [at(u32(172) + 2 * k, "H")[0] for k in range(u16(60))],
        "hotkeys": [list(at(u32(184) + 4 * k, "HH")) for k in range(u16(68))],
        "descs": [desc(u32(164) + 48 * k) for k in range(1 + max(
            [-1] + [o[f] for o in objs for f in ("desc", "writeActionDesc") if o.get(f, 65535) != 65535]))],
        "visibility": [list(at(u32(120) + 8 * k, "8B")) for k in range(
            max([o.get("visibility", 0) for o in objs] + [0]) + 1)],
        "enable": [list(at(u32(116) + 8 * k, "8B")) for k in range(max([o.get("enable", 0) for o in objs] + [0]) + 1)],
    })
print(json.dumps(out))
