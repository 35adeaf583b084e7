# Oracle of the macro arithmetic, logic, array, conversion, comparison and math commands.
# Integers wrap explicitly; floats are single precision through struct. Input lines (decimal):
#   s <op> <bit> <d0> <a> <b>        scalar command; a, b what the operands hold (bit commands:
#                                    the bits), d0 the destination's two cells (low first), bit
#                                    the destination's bit number -> the two cells after
#   a <op> <d0> <count> <has> <cells...>  array command over the cells left in the source's
#                                    area; has 0: the source has no cells
#   w <op> <n> <src...> ; <dst...>   block command (130-134) -> the destination cells after
#   m <op> <a> <b>                   math function on float bits -> result bits or "nan"
import math
import struct
import sys

M16, M32 = 0xFFFF, 0xFFFFFFFF


def s16(v):
    v &= M16
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= M32
    return v - 0x100000000 if v & 0x80000000 else v


def f32(x):
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def fbits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def ffrom(b):
    return struct.unpack('<f', struct.pack('<I', b & M32))[0]


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def trunc_mod(a, b):
    return a - b * trunc_div(a, b)


def sat_i32(x):
    if math.isnan(x):
        return 0
    if x >= 2147483647.0:
        return 2147483647
    if x <= -2147483648.0:
        return -2147483648
    return int(x)


# The five widths of a row: (reader of a raw value, 16-bit result?, float?)
WIDTHS = [(s16, True, False), (lambda v: v & M16, True, False), (s32, False, False),
          (lambda v: v & M32, False, False), (ffrom, False, True)]


def store(d0, value, is16, is_float):
    """Destination cells after a store of the given width."""
    if is_float:
        return fbits(value)
    if is16:
        return (d0 & 0xFFFF0000) | (value & M16)
    return value & M32


def bit_store(d0, bit, v):
    return (d0 | (1 << bit)) if v else (d0 & ~(1 << bit) & M32)


ARITH = {32: 'add', 40: 'sub', 48: 'mul', 56: 'div', 64: 'mod', 80: 'max', 88: 'min'}
REL = {256: lambda a, b: a == b, 261: lambda a, b: not (a == b), 266: lambda a, b: a > b,
       271: lambda a, b: a >= b, 276: lambda a, b: a < b, 281: lambda a, b: a <= b}


def arith(kind, a, b, is_float, bits):
    """The result, or None when the destination stays."""
    if is_float:
        if kind == 'add':
            return f32(a + b)
        if kind == 'sub':
            return f32(a - b)
        if kind == 'mul':
            return f32(a * b)
        if kind == 'div':
            if b == 0:
                if a == 0 or math.isnan(a):
                    return math.nan
                return math.copysign(math.inf, a) * math.copysign(1.0, b)
            return f32(a / b)
    if kind == 'add':
        return a + b
    if kind == 'sub':
        return a - b
    if kind == 'mul':
        return a * b
    if kind == 'div':
        return None if b == 0 else trunc_div(a, b)
    if kind == 'mod':
        return None if b == 0 else trunc_mod(a, b)
    if kind == 'max':
        return b if b > a else a
    if kind == 'min':
        return a if a < b else b
    raise ValueError(kind)


def scalar(op, bit, d0, a, b):
    for base, kind in ARITH.items():
        if base <= op < base + (4 if kind == 'mod' else 5):
            rd, is16, is_float = WIDTHS[op - base]
            r = arith(kind, rd(a), rd(b), is_float, 16 if is16 else 32)
            return d0 if r is None else store(d0, r, is16, is_float)
    for base, rel in REL.items():
        if base <= op < base + 5:
            rd = WIDTHS[op - base][0]
            return bit_store(d0, bit, rel(rd(a), rd(b)))
    if op in (347, 348):
        return bit_store(d0, bit, (a == b) == (op == 347))
    if op in (230, 231, 232):
        r = {230: a | b, 231: a & b, 232: a ^ b}[op]
        return bit_store(d0, bit, r)
    if 68 <= op <= 73:
        is16 = op % 2 == 0
        r = [a | b, a & b, a ^ b][(op - 68) // 2]
        return store(d0, r, is16, False)
    if 74 <= op <= 77:
        is16 = op % 2 == 0
        x = a & (M16 if is16 else M32)
        n = b & 0xFF
        r = 0 if n >= 32 else ((x << n) if op < 76 else (x >> n))
        return store(d0, r, is16, False)
    if op == 122:
        v = a & M16
        return store(d0, sum(((v // 10 ** k) % 10) << (4 * k) for k in range(4)), True, False)
    if op == 123:
        v = a & M32
        return store(d0, sum(((v // 10 ** k) % 10) << (4 * k) for k in range(8)), False, False)
    if op in (124, 125):
        digits = 4 if op == 124 else 8
        return store(d0, sum(((a >> (4 * k)) & 0xF) * 10 ** k for k in range(digits)), op == 124, False)
    if op == 126:
        return store(d0, s16(a), False, False)
    if op == 127:
        return store(d0, a & M16, False, False)
    if op in (128, 129):
        return store(d0, a, True, False)
    if 135 <= op <= 138:
        rd = WIDTHS[op - 135][0]
        return store(d0, f32(float(rd(a))), False, True)
    if op == 139:
        return store(d0, sat_i32(ffrom(a)), True, False)
    if op == 140:
        return store(d0, sat_i32(ffrom(a)), False, False)
    raise ValueError(op)


def array(op, d0, count, has, cells):
    if not has:
        return d0
    group = (op - 96) // 8
    w = (op - 96) % 8
    if op in (120, 121):
        is16 = op == 120
        per = 1 if is16 else 2
        n = min(count, len(cells) // per)
        r = 0
        for i in range(n):
            r ^= cells[i] if is16 else cells[2 * i] | cells[2 * i + 1] << 16
        return store(d0, r, is16, False)
    rd, is16, is_float = WIDTHS[w]
    per = 1 if is16 else 2
    n = min(count, len(cells) // per)
    vals = [rd(cells[i] if per == 1 else cells[2 * i] | cells[2 * i + 1] << 16) for i in range(n)]
    if group == 2:  # sum
        r = 0.0 if is_float else 0
        for v in vals:
            r = f32(r + v) if is_float else r + v
        return store(d0, r, is16, is_float)
    if not vals:
        return d0
    r = vals[0]
    for v in vals[1:]:
        if (v > r) if group == 0 else (v < r):
            r = v
    return store(d0, r, is16, is_float)


def block(op, n, src, dst):
    dst = list(dst)
    if op == 130:
        if s16(n) >= 1:
            for i in range(min(s16(n), len(dst))):
                dst[i] = ((dst[i] >> 8) | (dst[i] << 8)) & M16
        return dst
    if op == 131:
        k = min(n & M16, 256, 2 * len(src))
        words = [(src[i // 2] >> (8 * (i % 2))) & 0xFF for i in range(k)]
        for i in range(min(k, len(dst))):
            dst[i] = words[i]
        return dst
    if op == 132:
        k = min(n & M16, 256, len(src))
        data = [src[i] & 0xFF for i in range(k)]
        room = min(k, 2 * len(dst))
        for i in range(room):
            w = i // 2
            dst[w] = (dst[w] & 0xFF00) | data[i] if i % 2 == 0 else (dst[w] & 0x00FF) | data[i] << 8
        return dst
    if op == 133:
        if not src:
            return dst
        v = 0
        for c in src[:4]:
            v = v * 16 + (c - 48 if c < ord('A') else c - 55)
        dst[0] = v & M16
        return dst
    if op == 134:
        text = '%04X' % (n & M16)
        for i in range(min(4, len(dst))):
            dst[i] = ord(text[i])
        return dst
    raise ValueError(op)


def c_like(name, x, y):
    """What the C library returns where Python's math raises."""
    if name in ('log', 'log10') and x == 0:
        return -math.inf
    if name == 'exp':
        return math.inf
    if name == 'pow':
        if x == 0 and y < 0:
            odd = y == int(y) and int(y) % 2 == 1
            return math.copysign(math.inf, x) if odd else math.inf
        if x < 0 and y != int(y):
            return math.nan
        odd = y == int(y) and int(y) % 2 == 1
        return -math.inf if x < 0 and odd else math.inf
    return math.nan


MATH = {330: 'acos', 331: 'asin', 332: 'atan', 333: 'atan2', 334: 'cos', 335: 'sin', 336: 'tan',
        337: 'exp', 338: 'log', 339: 'log10', 340: 'pow', 341: 'sqrt'}


def mathfn(op, a, b):
    name = MATH[op]
    x, y = ffrom(a), ffrom(b)
    fn = getattr(math, name)
    try:
        r = fn(x, y) if op in (333, 340) else fn(x)
    except (ValueError, OverflowError):
        r = c_like(name, x, y)
    r = f32(r)
    return 'nan' if math.isnan(r) else str(fbits(r))


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == 's':
                op, bit, d0, a, b = map(int, w[1:6])
                out.append(str(scalar(op, bit, d0, a, b) & M32))
            elif w[0] == 'a':
                op, d0, count, has = map(int, w[1:5])
                out.append(str(array(op, d0, count, has, [int(c) for c in w[5:]]) & M32))
            elif w[0] == 'w':
                op, n = int(w[1]), int(w[2])
                rest = w[3:]
                sep = rest.index(';')
                src = [int(c) for c in rest[:sep]]
                dst = [int(c) for c in rest[sep + 1:]]
                out.append(' '.join(str(c) for c in block(op, n, src, dst)))
            elif w[0] == 'm':
                out.append(mathfn(int(w[1]), int(w[2]), int(w[3])))
    with open(sys.argv[2], 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
