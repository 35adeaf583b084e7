#!/usr/bin/env python3
"""The curve editor's shapers in float32, one rounding per step (struct), with the Bezier pieces
checked against exact rationals (fractions.Fraction, Cramer's rule). One line per case:
c n W H orientation mode sel new | start thousandths | anchor flags | expected float32 bits."""
import random
import struct
import sys
from fractions import Fraction


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


MILLI = f32(0.001)


def pos(i, n, w, h, orient, left=20, bottom=120):
    if orient == 0:
        return left + ((i + 1) * w) // n + 1
    return bottom - ((i + 1) * h) // n


def sel_class(anch, s):
    n = len(anch)
    last = n - 1
    p = next((i for i in range(s - 1, 0, -1) if anch[i]), 0)
    q = next((i for i in range(s + 1, last) if anch[i]), last)
    nxt = lambda f: next((i for i in range(f + 1, last) if anch[i]), last)
    prv = lambda f: next((i for i in range(f - 1, 0, -1) if anch[i]), 0)
    if s == 0 and q == last: return 0, p, q
    if s == last and p == 0: return 1, p, q
    if s == 0 and nxt(q) == last: return 2, p, q
    if p == 0 and q == last: return 3, p, q
    if s == last and prv(p) == 0: return 4, p, q
    if s == 0: return 5, p, q
    if s == last: return 6, p, q
    return 7, p, q


def linear(v, n, w, h, orient, prev, s, nxt):
    for a, b in ((prev, s), (s, nxt)):
        pa, pb = pos(a, n, w, h, orient), pos(b, n, w, h, orient)
        va, vb = v[a], v[b]
        for i in range(a + 1, b):
            if pa == pb:
                r = va
            else:
                d1 = f32(float(pos(i, n, w, h, orient) - pa))
                r = f32(f32(f32(d1 * f32(vb - va)) / f32(float(pb - pa))) + va)
            v[i] = clamp(r, 0.0, f32(0.999))


def quadratic(v, anch, s, exact):
    L = [i for i, x in enumerate(anch) if x]
    m = len(L)
    if m < 3:
        return
    if s == L[-1]:
        k = m - 3
    elif s == L[0]:
        k = 0
    else:
        k = L.index(s) - 1
    a, b, c = L[k], L[k + 1], L[k + 2]
    va, vb, vc = v[a], v[b], v[c]
    span = f32(float(c - a))
    tb = f32(f32(float(b - a)) / span)
    ub = f32(1.0 - tb)
    num = f32(f32(vb - f32(f32(ub * ub) * va)) - f32(f32(tb * tb) * vc))
    C = f32(num / f32(f32(2.0 * ub) * tb))
    # exact control value
    Ftb = Fraction(b - a, c - a)
    Fub = 1 - Ftb
    FC = (Fraction(vb) - Fub * Fub * Fraction(va) - Ftb * Ftb * Fraction(vc)) / (2 * Fub * Ftb)
    lo, hi = a, c
    if s == L[0]:
        hi = b
    elif s == L[-1]:
        lo = b
    for i in range(lo + 1, hi):
        if i == s:
            continue
        t = f32(f32(float(i - a)) / span)
        u = f32(1.0 - t)
        r = f32(f32(f32(f32(f32(2.0 * u) * t) * C) + f32(f32(u * u) * va)) + f32(f32(t * t) * vc))
        v[i] = clamp(r, 0.0, 1.0)
        Ft = Fraction(i - a, c - a)
        Fu = 1 - Ft
        exact[i] = min(max(2 * Fu * Ft * FC + Fu * Fu * Fraction(va) + Ft * Ft * Fraction(vc), Fraction(0)), Fraction(1))


def cubic(v, anch, exact):
    L = [i for i, x in enumerate(anch) if x]
    m = len(L)
    if m < 4:
        return
    for w in range(m - 3):
        a, b, c, d = L[w:w + 4]
        va, vb, vc, vd = v[a], v[b], v[c], v[d]
        span = f32(float(d - a))
        tb = f32(f32(float(b - a)) / span); ub = f32(1.0 - tb)
        tc = f32(f32(float(c - a)) / span); uc = f32(1.0 - tc)
        a11 = f32(f32(f32(3.0 * ub) * ub) * tb); a12 = f32(f32(f32(3.0 * ub) * tb) * tb)
        a21 = f32(f32(f32(3.0 * uc) * uc) * tc); a22 = f32(f32(f32(3.0 * uc) * tc) * tc)
        r1 = f32(f32(vb - f32(f32(f32(va * ub) * ub) * ub)) - f32(f32(f32(vd * tb) * tb) * tb))
        r2 = f32(f32(vc - f32(f32(f32(va * uc) * uc) * uc)) - f32(f32(f32(vd * tc) * tc) * tc))
        det = f32(f32(a11 * a22) - f32(a12 * a21))
        if det == 0.0:
            continue
        C1 = f32(f32(f32(r1 * a22) - f32(a12 * r2)) / det)
        C2 = f32(f32(f32(a11 * r2) - f32(r1 * a21)) / det)
        # Cramer's rule over the rationals
        Ftb, Ftc = Fraction(b - a, d - a), Fraction(c - a, d - a)
        Fub, Fuc = 1 - Ftb, 1 - Ftc
        A11, A12, A21, A22 = 3 * Fub * Fub * Ftb, 3 * Fub * Ftb * Ftb, 3 * Fuc * Fuc * Ftc, 3 * Fuc * Ftc * Ftc
        R1 = Fraction(vb) - Fraction(va) * Fub ** 3 - Fraction(vd) * Ftb ** 3
        R2 = Fraction(vc) - Fraction(va) * Fuc ** 3 - Fraction(vd) * Ftc ** 3
        D = A11 * A22 - A12 * A21
        X1, X2 = (R1 * A22 - A12 * R2) / D, (A11 * R2 - R1 * A21) / D
        for i in range(a + 1, d):
            if anch[i]:
                continue
            t = f32(f32(float(i - a)) / span); u = f32(1.0 - t)
            r = f32(f32(f32(f32(f32(f32(va * u) * u) * u) + f32(f32(f32(f32(3.0 * u) * u) * t) * C1))
                        + f32(f32(f32(f32(3.0 * u) * t) * t) * C2)) + f32(f32(f32(vd * t) * t) * t))
            v[i] = clamp(r, 0.0, 1.0)
            Ft = Fraction(i - a, d - a); Fu = 1 - Ft
            ex = Fraction(va) * Fu ** 3 + 3 * Fu * Fu * Ft * X1 + 3 * Fu * Ft * Ft * X2 + Fraction(vd) * Ft ** 3
            exact[i] = min(max(ex, Fraction(0)), Fraction(1))


def shape(words, anchors, n, w, h, orient, mode, s, new):
    v = [f32(f32(float(x)) * MILLI) for x in words]
    anch = list(anchors)
    anch[0] = anch[-1] = 1
    anch[s] = 1
    v[s] = f32(f32(float(new)) * MILLI)
    cls, p, q = sel_class(anch, s)
    exact = {}
    if mode <= 2:
        if cls <= 1 or mode == 0:
            linear(v, n, w, h, orient, p, s, q)
        elif cls <= 4 or mode == 2:
            quadratic(v, anch, s, exact)
        else:
            cubic(v, anch, exact)
    for i, e in exact.items():
        assert abs(float(e) - v[i]) < 1e-4, (i, float(e), v[i])
    for i in range(n):
        assert v[i] == v[i], "NaN"
    return v


def emit(out, n, w, h, orient, mode, s, new, words, anchors):
    v = shape(words, anchors, n, w, h, orient, mode, s, new)
    out.append('c %d %d %d %d %d %d %d | %s | %s | %s' % (
        n, w, h, orient, mode, s, new, ' '.join(map(str, words)), ''.join(map(str, anchors)),
        ' '.join('%08x' % bits(x) for x in v)))


def main():
    rnd = random.Random(96)
    out = []
    # The stated vectors: first and last only, in every mode; three anchors with the middle or
    # the first selected in mode 1.
    for mode in (0, 1, 2):
        for s in (0, 11):
            emit(out, 12, 200, 100, 0, mode, s, 900, [300] * 12, [1] + [0] * 10 + [1])
    emit(out, 12, 200, 100, 0, 1, 5, 800, [200] * 12, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1])
    emit(out, 12, 200, 100, 0, 1, 0, 700, [200] * 12, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1])
    # Generated anchor sets.
    for k in range(60):
        n = rnd.choice((7, 12, 20, 33))
        orient = k % 2
        mode = rnd.choice((0, 1, 2))
        anchors = [1 if rnd.random() < 0.3 else 0 for _ in range(n)]
        anchors[0] = anchors[-1] = 1
        words = [rnd.randrange(0, 1000) for _ in range(n)]
        s = rnd.randrange(0, n)
        emit(out, n, 200, 100, orient, mode, s, rnd.randrange(0, 1000), words, anchors)
    # Many points on narrow plots: neighbours share columns.
    for w in (300, 100):
        anchors = [0] * 500
        anchors[0] = anchors[-1] = anchors[250] = 1
        emit(out, 500, w, w, 0, 0, 252, 999, [400] * 500, anchors)
        emit(out, 500, w, w, 1, 0, 248, 10, [400] * 500, anchors)
    # More than 400 anchors: the list holds every point.
    anchors = [0 if i % 10 == 5 else 1 for i in range(500)]
    emit(out, 500, 400, 400, 0, 1, 450, 900, [rnd.randrange(0, 1000) for _ in range(500)], anchors)
    emit(out, 500, 400, 400, 0, 2, 450, 100, [rnd.randrange(0, 1000) for _ in range(500)], anchors)
    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
