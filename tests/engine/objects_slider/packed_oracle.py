# The 16-bit packed float: 0.01 x a 12-bit mantissa x 2 ** a 4-bit exponent. One value a line
# in, its raw word (decimal) out.
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def pack(value):
    v = f32(f32(value) * f32(100.0))
    v = min(max(v, -67108864.0), 67076096.0)
    e = 0
    while v < -2048.0 or v > 2047.0:
        v = f32(v * 0.5)
        e += 1
    m = int(v) & 0xFFF  # towards zero, as twelve bits
    return ((m & 0xFF) << 8) | ((m >> 8) & 0x7) | (e << 3) | (0x80 if m & 0x800 else 0)


with open(sys.argv[1]) as src, open(sys.argv[2], 'w') as out:
    for line in src:
        if line.strip():
            out.write('%d\n' % pack(float(line)))
