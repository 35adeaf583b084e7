#!/usr/bin/env python3
"""Decodes a mail body (16-bit text as the request holds it) with codecs and prints it with the
host's UTC offset as the Date header should carry it."""
import codecs
import json
import sys
import time

raw = open(sys.argv[1], "rb").read()
text = codecs.decode(raw, "utf-16-le")
print(json.dumps({"bytes": len(raw), "text": text, "zone": " " + time.strftime("%z")}))
