"""Independent readings for the user tests.

table <file> <offset>: the 1456-byte user table at <offset> of a file, unpacked with struct.
scramble <key hex> <block hex>: XOR with the key's first 24 bytes, then out[k] = x[perm[k]].
"""
import json
import struct
import sys


def table(path, offset):
    with open(path, "rb") as f:
        f.seek(offset)
        raw = f.read(1456)
    passwords = list(struct.unpack_from("<24I", raw, 0))
    digits = list(struct.unpack_from("<24B", raw, 96))
    levels = list(struct.unpack_from("<24B", raw, 120))
    enabled = list(struct.unpack_from("<32B", raw, 144))
    names = []
    for e in range(32):
        units = struct.unpack_from("<20H", raw, 176 + 40 * e)
        text = ""
        for u in units:
            if u == 0:
                break
            text += chr(u)
        names.append(text)
    return {"passwords": passwords, "digits": digits, "levels": levels, "enabled": enabled, "names": names}


def scramble(key_hex, block_hex):
    key = bytes.fromhex(key_hex)
    block = bytes.fromhex(block_hex)
    x = bytes(b ^ key[i] for i, b in enumerate(block))
    perm = key[24:48]
    return {"out": bytes(x[perm[k]] for k in range(24)).hex()}


if __name__ == "__main__":
    if sys.argv[1] == "table":
        print(json.dumps(table(sys.argv[2], int(sys.argv[3]))))
    else:
        print(json.dumps(scramble(sys.argv[2], sys.argv[3])))
