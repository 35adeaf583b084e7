#!/usr/bin/env python3
"""Needle points of the meter, each float step held in numpy.float32 or float64 where the
meter keeps it. argv[1]: JSON list of cases; prints a JSON list of point lists."""
import json
import math
import sys

import numpy as np

f32, f64 = np.float32, np.float64
RAD = f64(0.0174532777777778)


def normalise(a):
    if a < 0:
        return f32(a + f32(360))
    if a > 360:
        return f32(a - f32(360))
    return a


def offset(v, lo, hi, sweep):
    v, lo, hi, sweep = f32(v), f32(lo), f32(hi), f32(sweep)
    if not hi > lo:
        return f32(0)
    if v < lo:
        return f32(0)
    if v > hi:
        return sweep
    return f32(f32(f32(v - lo) * sweep) / f32(hi - lo))


def trig(a):
    rad = f32(f64(a) * RAD)
    return math.cos(f64(rad)), math.sin(f64(rad))


def trunc(x):
    return int(math.trunc(float(x)))


def needle(c):
    off = offset(c["value"], c["low"], c["high"], c["sweep"])
    start = f32(c["start"])
    a = normalise(f32(start + off) if c["growing"] else f32(start - off))
    cos_a, sin_a = trig(a)
    cx, cy = c["cx"], c["cy"]
    if c.get("polar"):
        R, T, d = c["radius"], c["tail"], c["distance"]
        tip = [cx + trunc(f32(R) * f32(cos_a)), cy - trunc(f32(R) * f32(sin_a))]
        cb, sb = trig(normalise(f32(a + f32(180))))
        tail = [cx + trunc(f64(T) * cb), cy - trunc(f64(T) * sb)]
        point = [cx + trunc(f64(d) * cos_a), cy - trunc(f64(d) * sin_a)]
        return tip + tail + point
    L, W = f64(c["length"]), f64(c["half"])
    if c["style"] == 0:
        pts = [cx + trunc(L * cos_a), cy - trunc(L * sin_a)]
        for b in (normalise(f32(a - f32(90))), normalise(f32(a + f32(90)))):
            cb, sb = trig(b)
            pts += [cx + trunc(W * cb), cy - trunc(W * sb)]
        return pts
    return [trunc(L * cos_a + cx), trunc(cy - L * sin_a), cx, cy]


print(json.dumps([needle(c) for c in json.loads(sys.argv[1])]))
