#!/usr/bin/python3
"""Occurrence dates of recurrence rules by python3-dateutil, for the tests.

Reads one JSON object per line from stdin: {"rule": RRULE value, "start":
YYYYMMDD, "from": YYYYMMDD, "to": YYYYMMDD}; writes one line per object with
the dates (YYYYMMDD, space-separated) of the occurrences at 10:00 whose date
lies from "from" to "to", both included.
"""
import datetime
import json
import sys

from dateutil import rrule


def day(text):
    return datetime.datetime.strptime(text, "%Y%m%d")


for line in sys.stdin:
    case = json.loads(line)
    start = day(case["start"]).replace(hour=10)
    rule = rrule.rrulestr(case["rule"], dtstart=start)
    last = day(case["to"]).replace(hour=23, minute=59, second=59)
    dates = rule.between(day(case["from"]), last, inc=True)
    print(" ".join(d.strftime("%Y%m%d") for d in dates), flush=True)
