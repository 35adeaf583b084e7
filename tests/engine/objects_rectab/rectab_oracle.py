"""Independent models of the schedule windows.

windows CASES_JSON: for each case the (weekday, second) points where the window opens or
closes over a week, as a brute-force walk over every second of every weekday; a span is a
cyclic interval of the week from its start to its end.
periodic CASES_JSON: for each case and each test time the answer and the last activation.
records FILE COUNT: the times of each 140-byte schedule record unpacked with struct.
"""
import datetime
import json
import struct
import sys

DAY = 86400
WEEK = 7 * DAY
EPOCH = datetime.datetime(2000, 1, 1)


def active(case, d, now):
    form = case["form"]
    if form == "weekly":
        start, end = case["week"][d]
        return start <= now < end
    start, end = case["start"], case["end"]
    if form == "mask":
        return bool(case["mask"] >> d & 1) and start <= now < end
    s, e = case["s"], case["e"]
    if s == e:
        return d == s and start <= now < end
    p, a, b = d * DAY + now, s * DAY + start, e * DAY + end
    return (p - a) % WEEK < (b - a) % WEEK


def windows(cases):
    out = []
    for case in cases:
        edges, last = [], None
        for d in range(7):
            for now in range(DAY):
                v = active(case, d, now)
                if v != last:
                    edges.append([d, now, int(v)])
                    last = v
        out.append(edges)
    return out


def periodic(cases):
    out = []
    for case in cases:
        start = datetime.datetime(*case["first"])
        period = case["period"]
        last = None
        answers = []
        for t in case["times"]:
            now = datetime.datetime(*t)
            if period == 0 or now < start:
                answers.append([0, 0 if last is None else int((last - EPOCH).total_seconds())])
                continue
            if last is None:
                last = start
                on = 1
            elif (now - last).total_seconds() < period:
                on = 0
            else:
                steps = int((now - start).total_seconds()) // period
                last = start + datetime.timedelta(seconds=steps * period)
                on = 1
            answers.append([on, int((last - EPOCH).total_seconds())])
        out.append(answers)
    return out


def records(path, count):
    data = open(path, "rb").read()
    out = []
    for i in range(count):
        r = data[140 * i:140 * (i + 1)]
        flags, state, bits, result = struct.unpack_from("<HBBB", r, 0)
        mask, sh, sm, ss, emask, eh, em, es = struct.unpack_from("<8B", r, 8)
        start, end = struct.unpack_from("<II", r, 20)
        out.append({"flags": flags, "bits": bits, "mask": mask, "start": [sh, sm, ss], "end": [eh, em, es],
                    "endMask": emask, "startSec": start, "endSec": end})
    return out


if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "records":
        print(json.dumps(records(sys.argv[2], int(sys.argv[3]))))
    else:
        cases = json.loads(sys.argv[2])
        print(json.dumps(windows(cases) if kind == "windows" else periodic(cases)))
