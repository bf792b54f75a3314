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
import functools
import glob
import io
import json
import os
import sqlite3
import sys

LABELS = [("地址", "address"), ("型号", "instrumentModel"), ("序列号：", "instrumentNum"),
          ("开始时间", "startTime"), ("结束时间", "endTime")]


def qt_e15_exact(v):
    """QString::number(v, 'E', 15): 16 significant digits, a half rounded away from zero."""
    with decimal.localcontext() as ctx:
        ctx.prec = 16
        ctx.rounding = decimal.ROUND_HALF_UP
        rounded = +decimal.Decimal(v)
    sign, digits, exponent = rounded.as_tuple()
    e10 = exponent + len(digits) - 1
    digits = "".join(map(str, digits)).ljust(16, "0")
    return "%s%s.%sE%s%02d" % ("-" if sign else "", digits[0], digits[1:], "+" if e10 >= 0 else "-", abs(e10))


def qt_e15_all(values):
    """qt_e15_exact of every value; printf's "%.15E" wherever it agrees."""
    out = ["%.15E" % v for v in values]
    for i, v in enumerate(values):
        if v == 0:
            out[i] = "0.000000000000000E+00"
        elif v != v or v in (float("inf"), float("-inf")):
            continue
        else:
            # printf rounds an exact half to even: only a value of exactly 17
            # significant digits (odd / 2^k) can be such a half.
            n, d = v.as_integer_ratio()
            k = d.bit_length() - 1
            if 0 < k < 25 and 10 ** 16 <= abs(n) * 5 ** k < 10 ** 17:
                out[i] = qt_e15_exact(v)
    return out


@functools.lru_cache(maxsize=4096)
def second_text(second):
    return datetime.datetime.fromtimestamp(second).strftime("%Y-%m-%d %H:%M:%S")


def local_text(ms):
    return second_text(ms // 1000)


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
    # The expected data rows, column by column.
    numbers = [str(k + 1) for k in range(total)]
    times = [local_text(t) for t, _ in series[0]] + [""] * (total - len(series[0]))
    columns = [qt_e15_all([v for _, v in s]) + [""] * (total - len(s)) for s in series]
    expected = list(map(list, zip(numbers, times, *columns)))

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
        if data != expected[row:row + want]:
            for k, fields in enumerate(data):
                if fields != expected[row + k]:
                    fail("%s row %d: %r, expected %r" % (part, row + k + 1, fields, expected[row + k]))
        row += want
    if row != total:
        fail("rows: %d, expected %d" % (row, total))
    print("OK rows=%d parts=%d" % (row, len(a.parts)))


if __name__ == "__main__":
    main()
