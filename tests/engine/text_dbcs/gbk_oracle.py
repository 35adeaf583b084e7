#!/usr/bin/env python3
"""Python's gbk codec as the reference for the double-byte tables.

Writes to the file named by the first argument:
  d <lead><trail> <code>   every double-byte pair that decodes to one character
  e <code> <lead><trail>   every character that encodes to a double-byte pair
(hexadecimal).
"""
import sys


def main():
    out = []
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            try:
                s = bytes([lead, trail]).decode("gbk")
            except UnicodeDecodeError:
                continue
            if len(s) == 1:
                out.append("d %02X%02X %04X" % (lead, trail, ord(s)))
    for c in range(1, 0x10000):
        if 0xD800 <= c <= 0xDFFF:
            continue
        try:
            b = chr(c).encode("gbk")
        except UnicodeEncodeError:
            continue
        if len(b) == 2:
            out.append("e %04X %02X%02X" % (c, b[0], b[1]))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
