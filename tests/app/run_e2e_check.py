#!/usr/bin/python3
"""Independent reader for the end-to-end run test.

db DIR            prints every stored reading of every day file in DIR as
                  "<curve name>\t<ms>\t<repr(value)>", sorted.
csv FILE EXPECTED checks an exported part against EXPECTED (JSON: header values,
                  curve names, rows of [time text, value...]); prints "OK rows=N"
                  or the first difference and exits 1.
"""
import csv
import glob
import io
import json
import math
import os
import re
import sqlite3
import sys

LABELS = [("地址", "address"), ("型号", "instrumentModel"), ("序列号：", "instrumentNum"),
          ("开始时间", "startTime"), ("结束时间", "endTime")]


def dump_db(directory):
    lines = []
    for path in sorted(glob.glob(os.path.join(directory, "*.db"))):
        if not re.fullmatch(r"\d{8}\.db", os.path.basename(path)):
            continue
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        names = dict(db.execute("SELECT curve_id, name FROM curve_info"))
        for curve_id, table in db.execute("SELECT curve_id, table_name FROM batch_metadata"):
            for ts, value in db.execute('SELECT timestamp, value FROM "%s"' % table):
                lines.append("%s\t%d\t%r" % (names[curve_id], ts, value))
        db.close()
    for line in sorted(lines):
        print(line)
    return 0


def fail(text):
    print(text)
    return 1


def check_csv(path, expected_path):
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    data = open(path, "rb").read()
    if not data.startswith(b"\xef\xbb\xbf"):
        return fail("no byte-order mark")
    if data.count(b"\n") != data.count(b"\r\n"):
        return fail("a line does not end in CR LF")
    text = data[3:].decode("utf-8")
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=expected["separator"]))
    for i, (label, key) in enumerate(LABELS):
        if rows[i] != [label, expected["header"][key]]:
            return fail("header line %d: %r" % (i + 1, rows[i]))
    columns = ["编号", "时间"] + expected["names"] + [""]
    if rows[len(LABELS)] != columns:
        return fail("column line: %r" % (rows[len(LABELS)],))
    body = rows[len(LABELS) + 1:]
    if len(body) != len(expected["rows"]):
        return fail("rows: %d, expected %d" % (len(body), len(expected["rows"])))
    for n, (row, want) in enumerate(zip(body, expected["rows"]), start=1):
        if row[0] != str(n) or row[1] != want[0]:
            return fail("row %d: number or time %r, expected %r" % (n, row[:2], want[0]))
        for cell, value in zip(row[2:], want[1:]):
            if not math.isclose(float(cell), value, rel_tol=1e-15, abs_tol=0.0):
                return fail("row %d: value %s, expected %r" % (n, cell, value))
    print("OK rows=%d" % len(body))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "db":
        sys.exit(dump_db(sys.argv[2]))
    if len(sys.argv) == 4 and sys.argv[1] == "csv":
        sys.exit(check_csv(sys.argv[2], sys.argv[3]))
    sys.exit(fail(__doc__))
