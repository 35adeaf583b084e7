# Each input line holds a number; the output line is its str() as a counted UTF-16-LE text:
# a 16-bit little-endian character count, then the characters, in hex.
import struct
import sys

with open(sys.argv[1]) as src, open(sys.argv[2], "w") as out:
    for line in src:
        text = str(int(line))
        out.write((struct.pack("<H", len(text)) + text.encode("utf-16-le")).hex() + "\n")
