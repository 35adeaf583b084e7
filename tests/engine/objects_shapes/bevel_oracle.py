#!/usr/bin/env python3
"""Colours of a bevelled border, pixel by pixel: the bands and the x + y rule of the two
corners where a light band meets a dark one. Prints rows of letters: A light, B dark, . other."""
import sys

l, t, r, b, w = (int(v) for v in sys.argv[1:6])
d = w - 1


def colour(x, y):
    # The corner squares decide by the diagonal through their outer and inner vertices.
    if r - d <= x <= r and t <= y <= t + d:
        return "B" if x + y >= r + t else "A"
    if l <= x <= l + d and b - d <= y <= b:
        return "B" if x + y >= l + b else "A"
    if l <= x <= l + d and t <= y <= b - d:
        return "A"
    if t <= y <= t + d and l + d + 1 <= x <= r - d:
        return "A"
    if b - d <= y <= b and l + d <= x <= r:
        return "B"
    if r - d <= x <= r and t + d <= y <= b - d - 1:
        return "B"
    return "."


for y in range(t, b + 1):
    print("".join(colour(x, y) for x in range(l, r + 1)))
