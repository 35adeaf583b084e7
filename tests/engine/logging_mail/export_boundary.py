#!/usr/bin/env python3
"""Independent oracle of the scheduled-export boundaries: for each case, every minute and
23:59:59 over three days, the instants where a period of the code ends (or starts), as
"code stampKind daily YYYY-MM-DD HH:MM:SS" lines. Daily files (stamp kind 3 with the daily bit)
close their sub-daily periods at 23:59:59 instead of at midnight."""
import sys
from datetime import datetime, timedelta

SPANS = {0: 3600, 1: 8 * 3600, 2: 12 * 3600, 9: 60, 10: 300, 11: 600, 12: 900, 13: 1800}
DAY_FROM = {3: 0, 4: 8, 5: 12}


def period(code, dt):
    if code in SPANS:
        secs = dt.hour * 3600 + dt.minute * 60 + dt.second
        return (dt.toordinal(), secs // SPANS[code])
    if code in DAY_FROM:
        return (dt - timedelta(hours=DAY_FROM[code])).toordinal()
    return None


def due(code, dt, daily):
    p = period(code, dt)
    if p is None:
        return False
    one = timedelta(seconds=1)
    sub_daily = code in SPANS
    if dt.second == 59:  # the 23:59:59 call: only a daily file's closing period
        return daily and sub_daily and period(code, dt + one) != p
    if daily and sub_daily and dt.hour == 0 and dt.minute == 0:
        return False  # already closed at 23:59:59
    return period(code, dt - one) != p


def main():
    start = datetime(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]))
    cases = [tuple(int(x) for x in c.split(",")) for c in sys.argv[4:]]
    out = []
    for code, stamp, daily_bit in cases:
        daily = stamp == 3 and daily_bit != 0
        for day in range(3):
            base = start + timedelta(days=day)
            instants = [base + timedelta(minutes=m) for m in range(1440)]
            instants.append(base + timedelta(hours=23, minutes=59, seconds=59))
            for dt in instants:
                if due(code, dt, daily):
                    out.append(f"{code} {stamp} {daily_bit} {dt:%Y-%m-%d %H:%M:%S}")
    print("\n".join(out))


main()
