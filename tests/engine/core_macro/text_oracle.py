# Oracle of the macro number-text commands: the C library's formats as Python spells them.
# Input lines:  dec <value> <width>   -> "%u" padded or cut to the width (0 unchanged, at most 12)
#               fix <value> <digits>  -> "%d" with a point before the last digits
#               flt <bits> <decimals> -> "%.*f" of the single-precision value
#               gbk <seed> <count>    -> "LLTT:CCCC ..." random pairs of Python's gbk codec that
#                                        decode to one character and encode back to themselves
import random
import struct
import sys


def dec(v, w):
    t = "%u" % v
    if w == 0:
        return t
    w = min(w, 12)
    return t.rjust(w, "0") if len(t) < w else t[len(t) - w:]


def fix(v, f):
    d = "%d" % abs(v)
    if f > 0:
        d = d[:-f] + "." + d[-f:] if len(d) > f else "0." + d.rjust(f, "0")
    return "-" + d if v < 0 else d


def flt(bits, c):
    x = struct.unpack("<f", struct.pack("<I", bits))[0]
    return "%.*f" % (min(c, 9), x)


def gbk(seed, count):
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        lead, trail = rng.randrange(0x81, 0xFF), rng.randrange(0x40, 0xFF)
        try:
            c = bytes([lead, trail]).decode("gbk")
        except UnicodeDecodeError:
            continue
        if len(c) == 1 and c.encode("gbk") == bytes([lead, trail]):
            out.append("%02X%02X:%04X" % (lead, trail, ord(c)))
    return " ".join(out)


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            fn = {"dec": dec, "fix": fix, "flt": flt, "gbk": gbk}[w[0]]
            out.append(fn(int(w[1]), int(w[2])))
    with open(sys.argv[2], "w") as f:
        for t in out:
            f.write(t + "\n")


main()
