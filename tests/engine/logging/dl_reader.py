"""Independent reader of a data logger's ring in a retentive image, and the export-period oracle.

dl_reader.py ring IMAGE STATE_AT RECS_AT CAPACITY RECSIZE
  prints {"consistent", "wrapped", "index", "records": [{"time", "bcd_ok", "minute", "second", "data": [u16...]}]}
  oldest first; bcd_ok: the BCD second..year fields name the same moment as the seconds since 2000.
dl_reader.py periods START_SECS MINUTES
  prints the period end of every code 0..15 for each minute from START_SECS (a list of lists).
"""
import datetime
import json
import struct
import sys

EPOCH = datetime.datetime(2000, 1, 1)


def bcd(b):
    return (b >> 4) * 10 + (b & 15)


def ring(path, state_at, recs_at, cap, size):
    print(json.dumps(decode(open(path, "rb").read(), state_at, recs_at, cap, size)))


def decode(data, state_at, recs_at, cap, size):
    index, = struct.unpack_from("<I", data, state_at)
    wrapped = data[state_at + 86]
    copy, = struct.unpack_from("<I", data, state_at + 108)
    count = cap if wrapped else index
    out = []
    for n in range(min(count, cap)):
        slot = (index + n) % cap if wrapped else n
        at = recs_at + slot * size
        secs, = struct.unpack_from("<I", data, at)
        s, mi, h, d, mo, y = (bcd(x) for x in data[at + 4:at + 10])
        try:
            moment = datetime.datetime(2000 + y, mo, d, h, mi, s)
            ok = int((moment - EPOCH).total_seconds()) == secs
        except ValueError:
            ok = False
        words = list(struct.unpack_from("<%dH" % ((size - 10) // 2), data, at + 10))
        out.append({"time": secs, "bcd_ok": ok, "minute": mi, "second": s, "data": words})
    return {"consistent": index == copy and index < cap, "wrapped": wrapped, "index": index, "records": out}


def period_end(code, t):
    moment = EPOCH + datetime.timedelta(seconds=t)
    day = moment.replace(hour=0, minute=0, second=0)
    spans = {0: 60, 1: 480, 2: 720, 9: 1, 10: 5, 11: 10, 12: 15, 13: 30}  # minutes
    if code in spans:
        minutes = moment.hour * 60 + moment.minute
        start = day + datetime.timedelta(minutes=minutes - minutes % spans[code])
        end = start + datetime.timedelta(minutes=spans[code], seconds=-1)
    elif code == 3:
        end = day + datetime.timedelta(days=1, seconds=-1)
    elif code in (4, 5):
        hour = 8 if code == 4 else 12
        start = day + datetime.timedelta(hours=hour)
        if moment < start:
            start -= datetime.timedelta(days=1)
        end = start + datetime.timedelta(days=1, seconds=-1)
    else:
        return 0
    return int((end - EPOCH).total_seconds())


def periods(start, minutes):
    print(json.dumps([[period_end(code, start + 60 * m + (m * 7) % 60) for code in range(16)]
                      for m in range(minutes)]))


if __name__ == "__main__":
    if sys.argv[1] == "ring":
        ring(sys.argv[2], *(int(a) for a in sys.argv[3:7]))
    else:
        periods(int(sys.argv[2]), int(sys.argv[3]))
