#!/usr/bin/env python3
"""Reference values for the string tests, from Python's codecs and struct.

Usage: oracle.py MODE INPUT OUTPUT.
  codepages  (input ignored) for each codec two lines:
             "decode CODEC" and the 256 units of its bytes (hex);
             "encode CODEC" and "unit:byte" for every UTF-16 unit 0..FFFF the codec encodes.
  utf        "<code points hex, space separated>" -> "<UTF-8 hex> <UTF-16LE hex>".
  words      "<bytes hex>" (a multiple of 4) -> the text read in the orders 0x100, 0x800 and
             0x900: "<hex> <hex> <hex>".
"""
import codecs
import struct
import sys

CODECS = ['iso8859_15', 'iso8859_5', 'iso8859_9', 'iso8859_2', 'cp1256']


def codepages(_lines):
    out = []
    for name in CODECS:
        out.append('decode ' + name + ' ' +
                   ' '.join('%04x' % ord(codecs.decode(bytes([b]), name)) for b in range(256)))
        pairs = []
        for u in range(0x10000):
            try:
                data = chr(u).encode(name)
            except UnicodeEncodeError:
                continue
            assert len(data) == 1
            pairs.append('%04x:%02x' % (u, data[0]))
        out.append('encode ' + name + ' ' + ' '.join(pairs))
    return out


def utf(lines):
    out = []
    for line in lines:
        text = ''.join(chr(int(x, 16)) for x in line.split())
        out.append(text.encode('utf-8').hex() + ' ' + text.encode('utf-16-le').hex())
    return out


def words(lines):
    out = []
    for line in lines:
        data = bytes.fromhex(line)
        n = len(data) // 4
        # The device holds little-endian words; the text is the big-endian reading of them.
        swap_bytes = struct.pack('>%dH' % (2 * n), *struct.unpack('<%dH' % (2 * n), data))
        halves = struct.unpack('<%dH' % (2 * n), data)
        swap_words = struct.pack('<%dH' % (2 * n), *[halves[i ^ 1] for i in range(2 * n)])
        reverse4 = struct.pack('>%dI' % n, *struct.unpack('<%dI' % n, data))
        out.append(swap_bytes.hex() + ' ' + swap_words.hex() + ' ' + reverse4.hex())
    return out


def main():
    mode, src, dst = sys.argv[1:4]
    with open(src) as f:
        lines = [l.strip() for l in f if l.strip()]
    result = {'codepages': codepages, 'utf': utf, 'words': words}[mode](lines)
    with open(dst, 'w') as f:
        f.write('\n'.join(result) + '\n')


if __name__ == '__main__':
    main()
