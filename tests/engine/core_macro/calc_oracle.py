#!/usr/bin/env python3
"""Oracle for the keypad calculator and the humidity formulas.

Input lines:
  calc A OP B        the display after typing A, OP, B, '=' (A, B as typed, OP one of + - * /)
  hum F X Y          formula F over the floats X and Y: the result's float bits in hex
Each answer goes on its own output line.
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def show(v):
    if v > 9999999999999.0 or v < -9999999999999.0:
        return "Overflow"
    s = ("%13.11f" % v)[:14]
    p = s.find(".")
    if p > 0:
        while len(s) > p + 1 and s[-1] == "0":
            s = s[:-1]
    if s.endswith("."):
        s = s[:-1]
    if s == "-0":
        s = "0"
    return s


def calc(a, op, b):
    # A negative first operand was typed positive and signed: the sign key shows the value,
    # and the shown text is what the operator reads.
    a = float(show(float(a))) if a.startswith("-") else float(a)
    b = float(b)
    if op == "/" and abs(b) <= 1e-12:
        return "Divisor Error"
    r = {"+": a + b, "-": a - b, "*": a * b, "/": a / b if b else 0.0}[op]
    return show(r)


def sat(t):
    x = 673.4 - 1.8 * t
    n = (((x * x) * 2.00658e-09 + 0.00326014) * x + 3.243781) * x * 2.302585
    d = (x * 0.00121547 + 1.0) * (1165.09 - x)
    ratio = 0.0 if d == 0 else math.exp(n / d)
    return 0.0 if ratio == 0 else 22100.0 / ratio


def f2c(t):
    return (t - 32.0) * 0.5555555555555556


def search(f, start):
    t, prev = start - 1.0, 0.0
    while True:
        v = f(t)
        if v < 0:
            return t if v + prev > 0 else t - 0.01
        prev = v
        t = t + 0.01
        if not t < start:
            return start


def humidity(form, a, b):
    a, b = f32(a), f32(b)
    fahr = form % 2 == 0
    if form in (1, 2, 3, 4):
        t0, t1 = (f2c(a), f2c(b)) if fahr else (a, b)
        p1, p2 = sat(t0), sat(t1)
        if form <= 2:
            ratio = 0.0 if p1 == 0 else p2 / p1
        else:
            ratio = 0.0 if p1 == 0 else (p2 - 0.068191725 * (t0 - t1)) / p1
        return ratio * 100.0
    if form in (5, 6, 7, 8):
        h = a * 0.01
        t = f2c(b) if fahr else b
        r = 1.0 / sat(t)
        if form <= 6:
            f = lambda x: h - sat(x) * r
        else:
            f = lambda x: h - (sat(x) - 0.068191725 * (t - x)) * r
        for i in range(100):
            if f(float(i)) < 0:
                out = search(f, float(i))
                return out * 1.8 + 32.0 if fahr else out
        return -9999.0
    return -9999.0


def main():
    src, dst = sys.argv[1], sys.argv[2]
    out = []
    with open(src) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "calc":
                out.append(calc(w[1], w[2], w[3]))
            elif w[0] == "hum":
                v = humidity(int(w[1]), float(w[2]), float(w[3]))
                out.append("%08x" % struct.unpack("<I", struct.pack("<f", v))[0])
    with open(dst, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
