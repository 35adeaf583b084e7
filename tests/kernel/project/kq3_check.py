#!/usr/bin/env python3
"""An independent reader of ".kq3" project files for the tests: parses a file with its own
offsets and prints what it found as JSON. Usage: kq3_check.py file mask"""
import json
import struct
import sys

HEADER = 48
BLOCK_ID_AP = 0x09130003
BLOCK_ID_AP_EX = 0x09130005


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError("short read at %d" % self.pos)
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values if len(values) > 1 else values[0]

    def raw(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short read at %d" % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def at_end(self):
        return self.pos == len(self.data)


def u16z(data, at):
    """A zero-terminated UTF-16LE text."""
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le")


def parse(data, mask):
    flags, ext_size = struct.unpack_from("<II", data, 0)
    block_id, header_size, version = struct.unpack_from("<IIH", data, 12)
    stamp = data[22:32].hex()
    n_byte = struct.unpack_from("<I", data, 36)[0]
    assert block_id == BLOCK_ID_AP and header_size == HEADER and version == 0x0201
    body = HEADER
    assert struct.unpack_from("<I", data, body + n_byte - 4)[0] == BLOCK_ID_AP
    word = lambda off: struct.unpack_from("<I", data, body + off)[0]
    mi = body + word(0)
    record = body + word(8)
    base = body + word(16)
    model_type = data[mi + 136]
    model = {
        "id": struct.unpack_from("<I", data, mi)[0],
        "name": u16z(data, mi + 4),
        "width": struct.unpack_from("<i", data, mi + 84)[0],
        "height": struct.unpack_from("<i", data, mi + 88)[0],
        "keypadType": struct.unpack_from("<I", data, mi + 104)[0],
        "type": model_type,
        "flags": data[mi + 141],
        "nvBase": struct.unpack_from("<I", data, mi + 236)[0],
        "engine": u16z(data, mi + 276),
        "dllTask": u16z(data, mi + 292),
    }
    rec = bytes(b ^ m for b, m in zip(data[record:record + 1936], struct.pack("<I", mask) * 484))
    check = struct.unpack_from("<I", rec, 1932)[0]
    languages = rec[44]
    links_n = struct.unpack_from("<H", rec, 50)[0]
    attr = base + struct.unpack_from("<I", rec, 52)[0]
    link_recs = base + struct.unpack_from("<I", rec, 56)[0]
    links = []
    for n in range(links_n):
        lr = link_recs + 136 * n
        name_at = lambda off: u16z(data, base + struct.unpack_from("<I", data, lr + off)[0] + 2)
        para_at = base + struct.unpack_from("<I", data, lr + 28)[0]
        links.append({
            "name": name_at(0), "brand": name_at(8), "model": name_at(12),
            "driverFile": name_at(16), "simDriver": name_at(20),
            "subLinks": data[lr + 25],
            "type": struct.unpack_from("<H", data, lr + 26)[0],
            "medium": data[lr + 32],
            "flags56": struct.unpack_from("<H", data, lr + 56)[0],
            "item3Alt": struct.unpack_from("<H", data, lr + 128)[0],
            "para": list(struct.unpack_from("<22H", data, para_at)),
        })
    out = {
        "version": version, "buildStamp": stamp, "nByte": n_byte, "model": model,
        "checkWord": check, "languageCount": languages, "usesSound": struct.unpack_from("<I", rec, 208)[0],
        "attrWord": struct.unpack_from("<I", data, attr + 276)[0],
        "passwords": list(struct.unpack_from("<8I", data, attr + 1660)),
        "nvSize": word(3056),
        "designerVersion": data[body + 3060:body + 3068].split(b"\0")[0].decode("latin-1"),
        "links": links,
    }
    pos = body + n_byte
    if model_type == 4 or model_type == 6:
        at = word(3116)
        out["grow"] = None if at == 0xFFFFFFFF else at + word(at)
    if model_type == 3 and flags & 1:
        r = Reader(data, pos + HEADER)
        out["extension"] = r.raw(ext_size - 4).hex()
        assert r.take("<I") == BLOCK_ID_AP_EX
        pos = r.pos
    if model_type in (255, 5):
        r = Reader(data, pos)
        table = r.raw(r.take("<I"))
        subs = []
        for n in range(links_n):
            lst = struct.unpack_from("<I", table, 4 * n)[0]
            for s in range(links[n]["subLinks"]):
                at = struct.unpack_from("<I", table, lst + 4 * s)[0]
                item0, enable, i2, i3, i4, i5, i6, i7, i8, i9, i10 = struct.unpack_from("<HHBBBiiHHHH", table, at)
                name_off = struct.unpack_from("<I", table, at + 23)[0]
                entry = at + 23 + name_off
                name = table[entry + 4:entry + 4 + table[entry]].decode("utf-16-le")
                subs.append([n, s, item0, enable, i2, i3, i4, i5, i6, i7, i8, i9, i10, name])
        out["subLinkRecords"] = subs
        out["perLinkWords"] = [r.take("<H") for _ in range(r.take("<H"))]
        langs = r.raw(r.take("<I"))
        names = []
        for i in range(languages):
            at = struct.unpack_from("<I", langs, 4 * i)[0]
            names.append(langs[at + 8:at + 8 + langs[at + 4]].decode("utf-16-le"))
        out["languages"] = names
        files = []
        tag = None
        if model_type == 255:
            expected = 0
            while not r.at_end():
                seq = r.take("<H")
                if seq != expected:
                    tag = seq
                    break
                n = r.take("<I")
                name = r.raw(2 * (n + 1))[:-2].decode("utf-16-le")
                size = r.take("<I")
                files.append({"name": name, "data": r.raw(size).hex()})
                expected += 1
        out["embedded"] = files
        if tag is None and not r.at_end():
            tag = r.take("<H")
        if tag is not None:
            assert tag == 0xFFFE
            size = r.take("<I")
            out["trailer"] = r.raw(size).hex()
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    print(json.dumps(parse(data, int(sys.argv[2], 0))))


if __name__ == "__main__":
    main()
