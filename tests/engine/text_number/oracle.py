#!/usr/bin/env python3
"""Reference values for the number-text tests, from Python's own conversions.

Usage: oracle.py MODE INPUT OUTPUT. One result line per input line.
  fixed / exp  "<float bits hex> <fraction digits> <width> <pad mode>": the text of
               '%.*f' (with the width rules of the fixed-point display) or '%.*e'.
  packed       (input ignored) for each raw value 0..65535 the float32 bits of
               0.01 * M * 2^E.
  decimal      "<text> <fraction digits>": int() of the text scaled by 10^digits, extra
               fraction digits dropped.
  float        "<text>": float() of the text, as float32 bits.
  bcd          "<a> <b> <digits>": (a + b) and (a - b) modulo 10^digits.
"""
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def fixed(bits, frac, width, pad):
    value = struct.unpack('<f', struct.pack('<I', bits))[0]
    text = ('%.*f' % (min(frac, 10), value))[:32]
    sign = '-' if text.startswith('-') else ''
    body = text[len(sign):]
    if len(body) > width:
        body = body[len(body) - width:]
    elif pad != 0:
        body = (' ' if pad == 2 else '0') * (width - len(body)) + body
    return sign + body


def exp(bits, frac):
    value = struct.unpack('<f', struct.pack('<I', bits))[0]
    return '%.*e' % (min(frac, 10), value)


def packed(raw):
    m = ((raw & 7) << 8) | (raw >> 8)
    if raw & 0x80:
        m -= 2048
    e = (raw >> 3) & 15
    return '%08x' % f32_bits(0.01 * m * 2 ** e)


def decimal(text, frac):
    whole, _, part = text.partition('.')
    value = int(whole or '0') * 10 ** frac + int((part + '0' * frac)[:frac] or '0')
    return str(value)


def main():
    mode, src, dst = sys.argv[1:4]
    out = []
    if mode == 'packed':
        out = [packed(raw) for raw in range(65536)]
    else:
        with open(src) as f:
            for line in f.read().splitlines():
                a = line.split(' ')
                if mode == 'fixed':
                    out.append(fixed(int(a[0], 16), int(a[1]), int(a[2]), int(a[3])))
                elif mode == 'exp':
                    out.append(exp(int(a[0], 16), int(a[1])))
                elif mode == 'decimal':
                    out.append(decimal(a[0], int(a[1])))
                elif mode == 'float':
                    out.append('%08x' % f32_bits(float(a[0])))
                elif mode == 'bcd':
                    x, y, d = int(a[0]), int(a[1]), int(a[2])
                    out.append('%d %d' % ((x + y) % 10 ** d, (x - y) % 10 ** d))
                else:
                    sys.exit('unknown mode ' + mode)
    with open(dst, 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
