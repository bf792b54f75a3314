#!/usr/bin/python3
"""Independent check of exported CSV parts against the day files they came from.

Reads the samples straight from the SQLite files (sqlite3 module), the parts with
the csv module, and compares every header line, every row number, time and value.
Prints "OK rows=N parts=P" and exits 0, or prints the first difference and exits 1.
"""
import argparse
import csv
import datetime
import decimal
import glob
import io
import json
import os
import sqlite3
import sys

LABELS = [("地址", "address"), ("型号", "instrumentModel"), ("序列号：", "instrumentNum"),
          ("开始时间", "startTime"), ("结束时间", "endTime")]


def qt_e15(v):
    """QString::number(v, 'E', 15): 16 significant digits, a half rounded away from zero."""
    if v != v:
        return "NAN"
    if v in (float("inf"), float("-inf")):
        return "INF" if v > 0 else "-INF"
    if v == 0:
        return "0.000000000000000E+00"
    with decimal.localcontext() as ctx:
        ctx.prec = 16
        ctx.rounding = decimal.ROUND_HALF_UP
        rounded = +decimal.Decimal(v)
    sign, digits, exponent = rounded.as_tuple()
    e10 = exponent + len(digits) - 1
    digits = "".join(map(str, digits)).ljust(16, "0")
    return "%s%s.%sE%s%02d" % ("-" if sign else "", digits[0], digits[1:], "+" if e10 >= 0 else "-", abs(e10))


def local_text(ms):
    return datetime.datetime.fromtimestamp(ms // 1000).strftime("%Y-%m-%d %H:%M:%S")


def samples(db_dir, curve_id, start, end):
    rows = []
    for path in sorted(glob.glob(os.path.join(db_dir, "*.db"))):
        con = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        tables = [r[0] for r in con.execute(
            "SELECT name FROM sqlite_master WHERE type='table' AND name GLOB ?", ("curve_%d_batch_*" % curve_id,))]
        for t in tables:
            rows += con.execute('SELECT timestamp, value FROM "%s" WHERE curve_id = ? AND timestamp BETWEEN ? AND ?'
                                % t, (curve_id, start, end)).fetchall()
        con.close()
    rows.sort(key=lambda r: r[0])
    return rows


def fail(text):
    print(text)
    sys.exit(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--db-dir", required=True)
    ap.add_argument("--ids", required=True, help="exported curve ids, ascending, comma separated")
    ap.add_argument("--names", required=True, help="JSON list of the column names")
    ap.add_argument("--header", required=True, help="JSON object of the header values")
    ap.add_argument("--start", type=int, required=True)
    ap.add_argument("--end", type=int, required=True, help="inclusive, ms")
    ap.add_argument("--sep", required=True)
    ap.add_argument("--part-rows", type=int, default=1000000)
    ap.add_argument("parts", nargs="+")
    a = ap.parse_args()

    ids = [int(i) for i in a.ids.split(",")]
    names = json.loads(a.names)
    header = json.loads(a.header)
    series = [samples(a.db_dir, i, a.start, a.end) for i in ids]
    total = max(len(s) for s in series)
    expected_parts = total // a.part_rows + 1
    if len(a.parts) != expected_parts:
        fail("parts: %d, expected %d" % (len(a.parts), expected_parts))

    breaks_in_fields = any(("\n" in x or "\r" in x) for x in list(header.values()) + names)
    row = 0
    for p, part in enumerate(a.parts):
        raw = open(part, "rb").read()
        if not raw.startswith(b"\xef\xbb\xbf"):
            fail("%s: no byte-order mark" % part)
        bare = raw.count(b"\n") != raw.count(b"\r\n") or raw.count(b"\r") != raw.count(b"\r\n")
        if bare and not breaks_in_fields:
            fail("%s: a line does not end in CR LF" % part)
        if not raw.endswith(b"\r\n"):
            fail("%s: last line does not end in CR LF" % part)
        records = list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline=""), delimiter=a.sep))
        for n, (label, key) in enumerate(LABELS):
            if records[n] != [label, header.get(key, "")]:
                fail("%s line %d: %r" % (part, n + 1, records[n]))
        if records[5] != ["编号", "时间"] + names + [""]:
            fail("%s column line: %r" % (part, records[5]))
        data = records[6:]
        want = min(a.part_rows, total - row) if p < expected_parts - 1 else total - row
        if len(data) != want:
            fail("%s: %d rows, expected %d" % (part, len(data), want))
        for fields in data:
            k = row
            row += 1
            first = series[0]
            exp = [str(row), local_text(first[k][0]) if k < len(first) else ""]
            exp += [qt_e15(s[k][1]) if k < len(s) else "" for s in series]
            if fields != exp:
                fail("%s row %d: %r, expected %r" % (part, row, fields, exp))
    if row != total:
        fail("rows: %d, expected %d" % (row, total))
    print("OK rows=%d parts=%d" % (row, len(a.parts)))


if __name__ == "__main__":
    main()
