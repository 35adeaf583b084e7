#!/usr/bin/env python3
"""Writes a runtime package (.prp) from a JSON description, independently of the program.

usage: prp_writer.py OUT.prp DESCRIPTION.json
The description: {"kindWord", "model", "folders": [name0, name1], "entries": [{"kind", "name",
"data" (hex), "timeHigh", "timeLow", "folder", optional "nameBytes", "area", "size",
"checksum"}], optional "count" (n in the header), "entriesSize" (S), "folderSize" (F)}.
"""
import json
import struct
import sys


def utf16(text):
    return text.encode("utf-16-le")


def checksum(data):
    return sum(b - 256 if b > 127 else b for b in data) & 0xFFFFFFFF


def main():
    out, desc_path = sys.argv[1], sys.argv[2]
    with open(desc_path) as f:
        d = json.load(f)
    entries = b""
    blobs = b""
    n = len(d["entries"])
    for i, e in enumerate(d["entries"]):
        data = bytes.fromhex(e.get("data", ""))
        name = utf16(e["name"])
        area = e.get("area", len(name))
        name_area = name[:area].ljust(area, b"\0")
        entries += struct.pack("<HHIIIIHHHHIIH", n if i == 0 else 0, e["kind"], e.get("size", len(data)),
                               e.get("timeHigh", 0), e.get("timeLow", 0), e.get("checksum", checksum(data)), 0,
                               e.get("folder", 1), 0, 0, 0, e.get("nameBytes", len(name)), area)
        entries += name_area
        blobs += data
    folders = b""
    for name in d["folders"]:
        t = utf16(name)
        folders += struct.pack("<H", len(t)) + t
    head = struct.pack("<I48sI8s", d["kindWord"], b"", d["model"], b"")
    head += struct.pack("<4sHHI", b"HDR!", d.get("count", n), 0, d.get("entriesSize", len(entries)))
    body = entries + struct.pack("<I", d.get("folderSize", len(folders))) + folders + blobs
    with open(out, "wb") as f:
        f.write(head + body)


if __name__ == "__main__":
    main()
