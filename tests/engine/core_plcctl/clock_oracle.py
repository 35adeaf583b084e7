# The clock-write buffers of formats 2, 3, 4 and any other for a list of times, from datetime
# and struct: prints [{"time": [s, m, h], "date": [d, mo, y, wd], "buffers": {fmt: [bytes]}}].
import datetime
import json
import struct
import sys


def bcd(v):
    return (v // 10) << 4 | v % 10


out = []
for text in sys.argv[1:]:
    t = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")
    wd = t.isoweekday() % 7  # Sunday 0
    y = t.year % 100
    plain = [t.second, t.minute, t.hour, t.day, t.month, y, wd]
    b = [bcd(v) for v in plain[:6]] + [wd]
    bufs = {
        "2": list(struct.pack("<7H", *b)),
        "3": list(struct.pack("<7H", *plain)),
        "4": list(struct.pack("<8B", *b, 0)),
        "1": list(struct.pack("<8B", b[1], b[2], b[3], b[4], b[5], b[6], b[0], 0)),
    }
    out.append({"time": b[0:3], "date": b[3:7], "buffers": bufs})
print(json.dumps(out))
