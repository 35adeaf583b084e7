#!/usr/bin/env python3
"""The clock displays' texts for one moment from Python's strftime, as JSON: the time formats
0-8 (format 5 with tenths 0) and the date slots (the panel writes month names in capitals).
Usage: clock_oracle.py YEAR MONTH DAY HOUR MINUTE SECOND"""
import datetime
import json
import sys

TIME = ["%H:%M", "%H:%M:%S", "%M:%S", "%I:%M %p", "%I:%M:%S %p", "%H:%M:%S.0", "%H", "%M", "%S"]
DATE = {0: "%d/%m/%y", 1: "%m/%d/%y", 2: "%y/%m/%d", 3: "%d.%m.%y", 6: "%d-%m-%y", 9: "%b%d", 23: "%d-%b-%y",
        26: "%Y/%m/%d", 27: "%Y-%m-%d"}

t = datetime.datetime(*map(int, sys.argv[1:7]))
print(json.dumps({"time": [t.strftime(f) for f in TIME], "date": {str(k): t.strftime(f).upper() for k, f in DATE.items()}}))
