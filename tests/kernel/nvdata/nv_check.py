#!/usr/bin/env python3
"""Independent reader of data images: ".dat" files (52-byte head, then the image) and FRAM
images (the image from offset 0). Prints a JSON list, one object per image header."""
import json
import struct
import sys


def check(path, kind, n):
    data = open(path, "rb").read()
    out = {"size": len(data)}
    if kind == "dat":
        head, image = data[:52], data[52:52 + n]
        out["headSize"] = struct.unpack_from("<I", head, 0)[0] if len(head) >= 4 else None
        out["headBlockInfo"] = head[4:52].hex()
    else:
        head, image = None, data[:n]
    if len(image) < 328:
        out["short"] = True
        return out
    words = struct.unpack_from("<68I", image, 0)
    stored = struct.unpack_from("<I", image, 272)[0]
    out["checksumOk"] = (sum(words) & 0xFFFFFFFF) == stored
    out["version"] = image[0]
    out["flags"] = image[1]
    out["nBramByte"] = struct.unpack_from("<I", image, 4)[0]
    raw = image[16:272]
    units = [struct.unpack_from("<H", raw, 2 * i)[0] for i in range(128)]
    end = units.index(0) if 0 in units else 128
    out["bramPath"] = "".join(chr(u) for u in units[:end])
    out["headCopy"] = image[276:328].hex()
    if head is not None:
        out["headCopyMatches"] = image[276:328] == head
    return out


def main():
    # Triples of path, kind ("dat" or "fram") and image size; one result per triple.
    args = sys.argv[1:]
    print(json.dumps([check(args[i], args[i + 1], int(args[i + 2])) for i in range(0, len(args), 3)]))


if __name__ == "__main__":
    main()
