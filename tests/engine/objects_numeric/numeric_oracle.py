"""Checks the bytes a numeric entry wrote for typed values, and writes IPv4 texts.

Input lines: "W <type> <text> <hex bytes>" (a committed value and what reached panel memory) or
"IP <value>" (a 32-bit value). Output: one line each, "ok" or what was wrong; for IP the text.
"""
import ipaddress
import struct
import sys


def bcd(n, digits):
    out = 0
    for i in range(digits):
        out |= (n // 10 ** i % 10) << (4 * i)
    return out


def expected(t, text):
    if t in (0, 2):
        return struct.pack('<h' if t == 2 else '<H', int(text))
    if t in (1, 3):
        return struct.pack('<i' if t == 3 else '<I', int(text))
    if t == 4:
        return struct.pack('<H', bcd(int(text), 4))
    if t == 5:
        return struct.pack('<I', bcd(int(text), 8))
    n = int(text)
    m = abs(n)
    if t == 20:  # sign in bit 15
        return struct.pack('<H', bcd(m, 4) | (0x8000 if n < 0 else 0))
    if t == 21:  # sign in bit 31
        return struct.pack('<I', bcd(m, 8) | (0x80000000 if n < 0 else 0))
    if t == 22:  # top digit F for negative
        return struct.pack('<H', bcd(m, 3) | (0xF000 if n < 0 else 0))
    if t == 23:
        return struct.pack('<I', bcd(m, 7) | (0xF0000000 if n < 0 else 0))
    return None


def check(t, text, got):
    if t == 6:
        v = struct.unpack('<f', got[:4])[0]
        want = struct.unpack('<f', struct.pack('<f', float(text)))[0]
        return abs(v - want) <= abs(want) * 1e-6 + 1e-6
    if t == 24:
        # The two octets stand in memory high octet first.
        raw = struct.unpack('>H', got[:2])[0]
        e = (raw >> 11) & 0xF
        m = raw & 0x7FF
        if raw & 0x8000:
            m -= 2048
        v = 0.01 * m * 2 ** e
        # One step of the mantissa at that exponent is the precision of the form.
        return abs(v - float(text)) <= 0.01 * 2 ** e
    want = expected(t, text)
    return want is not None and got[:len(want)] == want


def main():
    src, dst = sys.argv[1], sys.argv[2]
    out = []
    for line in open(src):
        w = line.split()
        if not w:
            continue
        if w[0] == 'IP':
            out.append(str(ipaddress.IPv4Address(int(w[1]))))
            continue
        t, text, got = int(w[1]), w[2], bytes.fromhex(w[3])
        out.append('ok' if check(t, text, got) else 'bad')
    with open(dst, 'w') as f:
        f.write('\n'.join(out) + '\n')


main()
