"""What a text object shows for device bytes, and what a text entry writes.

Input lines (hex bytes without spaces):
  order <bits> <hex>      8-bit text read in byte order 0, 0x100, 0x800 or 0x900
  zero <hex>              8-bit text that ends at its first zero
  utf8 <hex>              UTF-8 text
  gbk <hex>               double-byte text (code page 936)
  cp <font> <hex>         8-bit text of font 23, 24, 29 or 33
  wide <high8> <hex>      one byte one character, "?" from 128 (256 with high8)
  write <len> <kind> <order> <term> <text>   the bytes a commit writes (kind b: 8-bit, w: 16-bit)
  gbkwrite <bytes> <text>  double-byte text as GBK, zero-filled
Output: one line each, the shown characters as 4-digit hex codes or the written bytes as hex.
"""
import struct
import sys

CODECS = {23: 'iso8859_15', 24: 'iso8859_5', 29: 'iso8859_9', 33: 'iso8859_2'}


def reorder(b, bits):
    # A controller's word layout read back into text order, by struct.
    n = len(b)
    pad = b + bytes(-n % 4)
    out = bytearray()
    for i in range(0, len(pad), 4):
        g = pad[i:i + 4]
        if bits == 0x100:
            out += struct.pack('>HH', *struct.unpack('<HH', g))
        elif bits == 0x800:
            out += struct.pack('<HH', *reversed(struct.unpack('<HH', g)))
        elif bits == 0x900:
            out += struct.pack('>I', *struct.unpack('<I', g))
        else:
            out += g
    out = out[:n]
    if bits in (0x800, 0x900) and n % 4:
        # A mirrored byte at or past the text's end reads as 0.
        base = n - n % 4
        for j in range(base, n):
            mirror = base + ((j - base) ^ (2 if bits == 0x800 else 3))
            if mirror >= n:
                out[j] = 0
    return bytes(out)


def units(s):
    b = s.encode('utf-16-le')
    return ' '.join('%04X' % struct.unpack('<H', b[i:i + 2]) for i in range(0, len(b), 2))


def shown8(b):
    return ''.join(' ' if x == 0 else chr(x) for x in b)


def write(length, kind, order, term, text):
    if kind == 'w':
        body = text.encode('utf-16-le')[:2 * length].ljust(2 * length, b'\0')
        if term:
            body += b'\0\0'
    else:
        body = text.encode('latin-1')[:length].ljust(length, b'\0')
        if term:
            body += b'\0'
    if order == 0x100:
        body = b''.join(struct.pack('>H', *struct.unpack('<H', body[i:i + 2])) if i + 1 < len(body) else body[i:]
                        for i in range(0, len(body), 2))
    elif order in (0x800, 0x900):
        out = bytearray()
        for i in range(0, len(body) - len(body) % 4, 4):
            g = body[i:i + 4]
            out += struct.pack('<HH', *reversed(struct.unpack('<HH', g))) if order == 0x800 else g[::-1]
        body = bytes(out) + bytes(len(body) % 4)
    return body.hex().upper()


def main():
    out = []
    for line in open(sys.argv[1]):
        w = line.split()
        if not w:
            continue
        k = w[0]
        if k == 'order':
            out.append(units(shown8(reorder(bytes.fromhex(w[2]), int(w[1], 0)))))
        elif k == 'zero':
            b = bytes.fromhex(w[1])
            out.append(units(shown8(b.split(b'\0')[0])))
        elif k == 'utf8':
            out.append(units(bytes.fromhex(w[1]).decode('utf-8')))
        elif k == 'gbk':
            s = bytes.fromhex(w[1]).decode('gbk')
            codes = []
            for ch in s:
                e = ch.encode('gbk')
                codes.append('%04X' % (e[0] << 8 | e[1] if len(e) == 2 else e[0]))
            out.append(' '.join(codes))
        elif k == 'cp':
            font, b = int(w[1]), bytes.fromhex(w[2])
            s = ''.join(' ' if x == 0 else '\u040D' if font == 24 and x == 0xAD else bytes([x]).decode(CODECS[font])
                        for x in b)
            out.append(units(s))
        elif k == 'wide':
            top = 256 if w[1] == '1' else 128
            out.append(units(''.join(' ' if x == 0 else chr(x) if x < top else '?' for x in bytes.fromhex(w[2]))))
        elif k == 'gbkwrite':
            out.append(bytes.fromhex(w[2]).decode('utf-8').encode('gbk').ljust(int(w[1]), b'\0').hex().upper())
        elif k == 'write':
            text = bytes.fromhex(w[5]).decode('utf-8') if len(w) > 5 else ''
            out.append(write(int(w[1]), w[2], int(w[3], 0), w[4] == '1', text))
    open(sys.argv[2], 'w').write('\n'.join(out) + '\n')


main()
