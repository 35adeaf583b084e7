#!/usr/bin/env python3
"""Outside reference of the recipe files (.prd), the logged-data files (.ldf) and the recipe
CSV text, written from the file layouts with struct and csv only.
  prd-read FILE                        fields of a recipe file as JSON
  prd-write OUT DEF DATA VERSION PAD   a recipe file from a definition and data (PAD extra bytes)
  ldf-read FILE                        fields of a logged-data file as JSON
  ldf-write OUT DEF RECS CAPACITY VER  a logged-data file (CAPACITY -1: as in DEF)
  csv-read FILE SEP                    the rows of a recipe CSV (UTF-16) as JSON
  csv-write OUT SEP ROWS_JSON          a recipe CSV from rows (8-bit cells: "cp:CODEC:text")
"""
import csv
import io
import json
import struct
import sys

PRD_MAGIC = "TessarovineRecipeFile".encode("utf-16-le") + b"\0\0"
LDF_MAGIC = "TessarovineLdfFile".encode("utf-16-le") + b"\0\0" + b"\0\0"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def prd_read(path):
    d = read(path)
    out = {"size": len(d), "magicOk": d[:44] == PRD_MAGIC}
    if len(d) < 60:
        out["torn"] = True
        return out
    out["zero"], out["version"], out["defSize"], out["dataSize"] = struct.unpack_from("<4I", d, 44)
    D, N = out["defSize"], out["dataSize"]
    out["whole"] = len(d) == 60 + D + N
    out["def"] = d[60:60 + D].hex()
    out["defFirstWord"] = struct.unpack_from("<I", d, 60)[0] if len(d) >= 64 else None
    body = d[60 + D:60 + D + N]
    out["words"] = list(struct.unpack("<%dH" % (len(body) // 2), body[:len(body) // 2 * 2]))
    return out


def prd_write(out, defpath, datapath, version, pad):
    D, N = read(defpath), read(datapath)
    hdr = PRD_MAGIC + struct.pack("<4I", 0, version, len(D), len(N))
    with open(out, "wb") as f:
        f.write(hdr + D + N + b"\x5a" * pad)


def ldf_read(path):
    d = read(path)
    out = {"size": len(d), "magicOk": d[:40] == LDF_MAGIC}
    if len(d) < 56:
        out["torn"] = True
        return out
    out["version"], out["defSize"], out["reserved"], out["createdCount"] = struct.unpack_from("<4I", d, 40)
    D = out["defSize"]
    blk = d[56:56 + D]
    if len(blk) < 84:
        out["torn"] = True
        return out
    out["def"] = blk.hex()
    # The logger record behind the 16-byte block head.
    out["capacity"] = struct.unpack_from("<I", blk, 64)[0]
    out["channels"], out["recSize"] = struct.unpack_from("<2H", blk, 76)
    recs = d[56 + D:]
    R = out["recSize"]
    out["remainder"] = len(recs) % R if R else len(recs)
    out["records"] = [recs[i:i + R].hex() for i in range(0, len(recs) - (len(recs) % R if R else 0), R)] if R else []
    return out


def ldf_write(out, defpath, recspath, capacity, version):
    D = bytearray(read(defpath))
    if capacity >= 0:
        struct.pack_into("<I", D, 64, capacity)
    hdr = LDF_MAGIC + struct.pack("<4I", version, len(D), 0, 0)
    with open(out, "wb") as f:
        f.write(hdr + bytes(D) + read(recspath))


def csv_read(path, sep):
    text = read(path)
    out = {"bom": text[:2] == b"\xff\xfe"}
    s = text.decode("utf-16")
    out["crlf"] = all(line.endswith("\r") for line in s.split("\n")[:-1]) and s.endswith("\r\n")
    out["rows"] = list(csv.reader(io.StringIO(s, newline=""), delimiter=sep))
    return out


def csv_write(out, sep, rows):
    buf = io.StringIO(newline="")
    w = csv.writer(buf, delimiter=sep, lineterminator="\r\n", quoting=csv.QUOTE_NONE, escapechar="\\")
    for r in rows:
        w.writerow(r)
    with open(out, "wb") as f:
        f.write(b"\xff\xfe" + buf.getvalue().encode("utf-16-le"))


def main(a):
    cmd = a[0]
    if cmd == "prd-read":
        print(json.dumps(prd_read(a[1])))
    elif cmd == "prd-write":
        prd_write(a[1], a[2], a[3], int(a[4]), int(a[5]))
    elif cmd == "ldf-read":
        print(json.dumps(ldf_read(a[1])))
    elif cmd == "ldf-write":
        ldf_write(a[1], a[2], a[3], int(a[4]), int(a[5]))
    elif cmd == "csv-read":
        print(json.dumps(csv_read(a[1], a[2])))
    elif cmd == "csv-write":
        csv_write(a[1], a[2], json.loads(a[3]))
    elif cmd == "encode":
        # encode CODEC TEXT: the bytes Python's codec gives, as hex ('?' for what it cannot)
        print(json.dumps(a[2].encode(a[1], errors="replace").hex()))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv[1:])
