#!/usr/bin/env python3
"""Independent reader of the data sources' definition blocks: decodes a block file with the
struct module and prints its fields as JSON. Usage: def_reader.py dl|rcp|op FILE."""
import json
import struct
import sys


class Reader:
    def __init__(self, data):
        self.d = data
        self.at = 0

    def take(self, fmt):
        v = struct.unpack_from("<" + fmt, self.d, self.at)
        self.at += struct.calcsize("<" + fmt)
        return v if len(v) > 1 else v[0]

    def name(self):
        raw = self.d[self.at:self.at + 48]
        self.at += 48
        units = struct.unpack("<24H", raw)
        end = units.index(0) if 0 in units else 24
        return {"text": "".join(chr(u) for u in units[:end]),
                "zeroFilled": all(u == 0 for u in units[end:])}


def field(r, recipe):
    f = {"name": r.name()}
    f["word"] = r.take("H")
    f["length"], f["scaled"], f["type"], f["kind"] = r.take("4B")
    f["zero"] = r.take("H")
    f["digits"], f["decimals"], f["width"], f["intDigits"] = r.take("4B")
    f["gain"], f["offset"] = r.take("2f")
    if recipe:
        f["low"], f["high"] = r.take("2i")
    return f


def read_dl(r):
    out = {"size": r.take("I"), "version": r.take("I"), "count": r.take("I")}
    out["dateFormat"], out["timeFormat"] = r.take("2B")
    out["zero"] = r.take("H")
    out["loggers"] = []
    for _ in range(out["count"]):
        lg = {"name": r.name(), "capacity": r.take("I"), "macroMax": r.take("H"), "period": r.take("H")}
        lg["number"], lg["mode"] = r.take("2B")
        lg["subAt"], lg["channels"], lg["recSize"] = r.take("3H")
        lg["marker"] = r.take("I")
        lg["chans"] = [field(r, False) for _ in range(lg["channels"])]
        lg["endMarker"] = r.take("I")
        out["loggers"].append(lg)
    return out


def read_rcp(r):
    out = {"size": r.take("I"), "version": r.take("I"), "count": r.take("I"), "blocks": []}
    for _ in range(out["count"]):
        b = {"name": r.name(), "width": r.take("H"), "records": r.take("H")}
        b["id"], b["zero"] = r.take("2B")
        b["items"] = r.take("H")
        b["marker"] = r.take("I")
        b["fields"] = [field(r, True) for _ in range(b["items"])]
        b["endMarker"] = r.take("I")
        out["blocks"].append(b)
    return out


def read_op(r):
    out = {"size": r.take("I"), "version": r.take("I")}
    out["dateFormat"], out["timeFormat"] = r.take("2B")
    n = out["count"] = r.take("H")
    offsets = [r.take("I") for _ in range(n)]
    out["marker"] = r.take("I")
    area = out["areaSize"] = r.take("I")
    text = r.d[r.at:r.at + area]
    r.at += area
    out["endMarker"] = r.take("I")
    out["texts"] = []
    for o in offsets:
        s = ""
        while o + 1 < len(text) and struct.unpack_from("<H", text, o)[0]:
            s += chr(struct.unpack_from("<H", text, o)[0])
            o += 2
        out["texts"].append(s)
    return out


def main():
    kind, path = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    r = Reader(data)
    out = {"dl": read_dl, "rcp": read_rcp, "op": read_op}[kind](r)
    out["consumed"] = r.at
    out["fileBytes"] = len(data)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
