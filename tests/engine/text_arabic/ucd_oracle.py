#!/usr/bin/env python3
"""The Unicode Character Database facts the Arabic tables are checked against.

Writes to the file named by the first argument:
  F <code> <decomposition>   for every presentation form in U+FB50..U+FDFF, U+FE70..U+FEFF
                             (Python's unicodedata)
  J <code> <joining type>    for every entry of ArabicShaping.txt (Debian's unicode-data)
"""
import sys
import unicodedata

SHAPING = "/usr/share/unicode/ArabicShaping.txt"


def main():
    out = []
    for lo, hi in ((0xFB50, 0xFDFF), (0xFE70, 0xFEFF)):
        for c in range(lo, hi + 1):
            d = unicodedata.decomposition(chr(c))
            if d.startswith("<"):
                out.append("F %04X %s" % (c, d))
    with open(SHAPING, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            out.append("J %s %s" % (fields[0], fields[2]))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
